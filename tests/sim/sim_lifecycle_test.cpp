// Starting and ending the simulator: what it leaves behind, what it refuses,
// and the EEPROM image that outlives it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/securebits.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/sim/sim_port_rig.h"
#include "tests/support/child_process.h"
#include "tests/support/eeprom_checksum.h"
#include "tests/support/eeprom_image_file.h"
#include "tests/support/test_dir.h"
#include "tests/support/text_file.h"
#include "tests/support/user_namespace_child.h"

namespace {

bool SegmentExists(int32_t key)
{
    return shmget(key, 0, 0) != -1;
}

const int32_t kDefaultKeys[] = {DVTABLE_KEY, 20100105, 20100106, 20100107, 20100108};

TEST(SimLifecycle, EveryWayOfEndingRemovesWhatItCreated)
{
    struct Case {
        const char* what;
        int signal;  // 0: the quit command
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"quit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--devices", "2"})) << sim.Stderr();
        for (int32_t key : kDefaultKeys)
            EXPECT_TRUE(SegmentExists(key)) << key;
        if (c.signal) {
            EXPECT_EQ(sim.Stop(c.signal), 0);
        } else {
            ASSERT_TRUE(sim.Send("quit"));
            EXPECT_EQ(sim.WaitExit(), 0);
        }
        for (int32_t key : kDefaultKeys)
            EXPECT_FALSE(SegmentExists(key)) << key;
        EXPECT_TRUE(sim.WaitForLog("shared memory removed", 0));
    }
}

TEST(SimLifecycle, EndOfInputEndsItOnlyWhenAsked)
{
    {
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--exit-on-eof"}));
        sim.CloseInput();
        EXPECT_EQ(sim.WaitExit(), 0);
        EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
    }
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    sim.CloseInput();
    // A daemon goes on serving without input: its table stays and it still answers.
    SimPortRig rig;
    tagShareInfo u2d, d2u;
    DefaultRecords(u2d, d2u);
    rig.OpenPort(u2d, d2u);
    uint32_t format = 0;
    EXPECT_EQ(rig.m_Port->GetBranchInfo(&format), 1);
    EXPECT_TRUE(SegmentExists(DVTABLE_KEY));
    EXPECT_TRUE(sim.Running());
}

TEST(SimLifecycle, EndOfInputPlaysWhatIsQueuedThenEnds)
{
    // A script piped in: the input ends long before its touches are played.
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--exit-on-eof"})) << sim.Stderr();
    for (const char* line : {"touch 100 200 5 1000", "sleep 300", "stroke 1 0 0 2047 0 20 1000", "touch 7 8 2 1000"})
        ASSERT_TRUE(sim.Send(line));
    sim.CloseInput();
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_FALSE(SegmentExists(DVTABLE_KEY));

    const std::vector<SimLogEntry> log = sim.Log();
    const int end = EventAt(log, "end of standard input");
    const int first = EventAt(log, "press contact 0 at 100 200");
    const int stroke = EventAt(log, "stroke done");
    const int last = EventAt(log, "press contact 0 at 7 8");
    const int lastDone = last < 0 ? -1 : EventAt(log, "press done", static_cast<size_t>(last));
    const int ending = EventAt(log, "every queued touch played: ending");
    ASSERT_GE(end, 0);
    ASSERT_GE(first, 0);
    EXPECT_GT(stroke, first);
    EXPECT_GT(last, stroke);
    EXPECT_GT(lastDone, last);
    EXPECT_GT(ending, lastDone);
    EXPECT_GT(ending, end);
    EXPECT_GT(EventAt(log, "shared memory removed"), ending);
}

TEST(SimLifecycle, ATableThatIsNotItsOwnIsLeftAloneAndRefused)
{
    // The tool, started before any daemon, creates an empty table.
    const int id = shmget(DVTABLE_KEY, DVTABLE_SIZE, IPC_CREAT | 0666);
    ASSERT_NE(id, -1);
    SimProcess sim;
    EXPECT_EQ(sim.RunToExit({}), 1);
    EXPECT_NE(sim.Stderr().find("exists already"), std::string::npos) << sim.Stderr();
    EXPECT_EQ(shmget(DVTABLE_KEY, 0, 0), id);  // still there, untouched
    EXPECT_FALSE(SegmentExists(20100105));
    EXPECT_FALSE(SegmentExists(20100106));
}

TEST(SimLifecycle, ASegmentItCannotCreateUndoesEverything)
{
    const int id = shmget(20100106, 100, IPC_CREAT | 0666);
    ASSERT_NE(id, -1);
    SimProcess sim;
    EXPECT_EQ(sim.RunToExit({}), 1);
    EXPECT_NE(sim.Stderr().find("20100106"), std::string::npos) << sim.Stderr();
    EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
    EXPECT_FALSE(SegmentExists(20100105));
    EXPECT_EQ(shmget(20100106, 0, 0), id);
    shmctl(id, IPC_RMID, nullptr);
}

// A daemon killed with SIGKILL leaves its table and every FIFO segment. The
// restart is refused with all of them named at once, each with its ipcrm,
// and nothing removed; the command it names clears the way in one round.
TEST(SimLifecycle, AKilledSimulatorsLeftoversAreNamedAtOnceAndLeftAlone)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<int32_t> left;  // what the killed simulator leaves, in the order named
    } cases[] = {
        {{}, {DVTABLE_KEY, 20100105, 20100106}},
        {{"--devices", "2"}, {DVTABLE_KEY, 20100105, 20100106, 20100107, 20100108}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.size());
        {
            SimProcess killed;
            ASSERT_TRUE(killed.Start(c.args)) << killed.Stderr();
            EXPECT_EQ(killed.Stop(SIGKILL), 128 + SIGKILL);
        }
        std::vector<int> ids;
        for (int32_t key : c.left) {
            ids.push_back(shmget(key, 0, 0));
            ASSERT_NE(ids.back(), -1) << key << " was not left";
        }

        SimProcess refused;
        EXPECT_EQ(refused.RunToExit(c.args), 1);
        const std::string said = refused.Stderr();
        std::string command = "ipcrm";
        for (int32_t key : c.left) {
            EXPECT_NE(said.find("(key " + std::to_string(key) + " = 0x"), std::string::npos) << key << ": " << said;
            command += " -M " + std::to_string(key);
        }
        EXPECT_NE(said.find("remove them with '" + command + "'"), std::string::npos) << said;
        for (size_t i = 0; i < c.left.size(); ++i)
            EXPECT_EQ(shmget(c.left[i], 0, 0), ids[i]) << c.left[i];  // the same segment, not removed

        // The remedy, as named, is the only removal needed.
        ChildSpec remove;
        remove.argv = {"ipcrm"};
        for (int32_t key : c.left)
            remove.argv.insert(remove.argv.end(), {"-M", std::to_string(key)});
        const pid_t pid = StartChild(remove);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(ReapWithin(pid, std::chrono::seconds(10), std::chrono::milliseconds(10), &status), ChildEnd::Reaped);
        EXPECT_EQ(status, 0);
        SimProcess restarted;
        ASSERT_TRUE(restarted.Start(c.args)) << restarted.Stderr();
        EXPECT_EQ(restarted.Stop(), 0);
    }
}

TEST(SimLifecycle, BadOptionsAreRefusedBeforeAnythingIsCreated)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--devices", "5"}, {"--keys", "20100104,1"}, {"--eeprom", "/nonexistent-dir/e.txt"},
        {"--log", "/nonexistent-dir/log"}, {"--what"}, {"--sizes", "132,4108"},
        {"--eeprom", "/dev/zero"},  // refused at once, not read to the end of memory
    };
    for (const auto& args : cases) {
        SimProcess sim;
        const int status = sim.RunToExit(args);
        EXPECT_NE(status, 0) << args[0];
        EXPECT_NE(status, -1) << args[0];
        EXPECT_NE(sim.Stderr().find("tessiva-sim: "), std::string::npos) << args[0];
        EXPECT_FALSE(SegmentExists(DVTABLE_KEY)) << args[0];
        EXPECT_FALSE(SegmentExists(20100105)) << args[0];
    }
}

TEST(SimLifecycle, ARefusedStartLeavesEveryFileAsItWas)
{
    struct Case {
        const char* what;
        int32_t key;  // the segment that another party holds
    } cases[] = {{"a device table exists", DVTABLE_KEY}, {"a FIFO key is in use", 20100105}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir("simtest");
        const std::string log = dir.path() + "/sim.log";
        const std::string eeprom = dir.path() + "/new.eeprom";
        const std::string control = dir.path() + "/control";
        const std::string before = "0.001 EVT the log of an earlier run\n0.002 REQ 00 3C\n";
        {
            std::FILE* f = std::fopen(log.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(before.c_str(), f);
            std::fclose(f);
        }
        const int id = shmget(c.key, c.key == DVTABLE_KEY ? DVTABLE_SIZE : 100, IPC_CREAT | 0666);
        ASSERT_NE(id, -1);
        SimProcess sim;
        EXPECT_EQ(sim.RunToExit({"--log", log, "--eeprom", eeprom, "--control", control}), 1);
        EXPECT_NE(sim.Stderr().find(std::to_string(c.key)), std::string::npos) << sim.Stderr();
        EXPECT_EQ(ReadTextFile(log), before);  // byte for byte
        EXPECT_NE(access(eeprom.c_str(), F_OK), 0);
        EXPECT_NE(access(control.c_str(), F_OK), 0);
        shmctl(id, IPC_RMID, nullptr);
    }
}

TEST(SimLifecycle, AnEepromFileGivenAsALinkIsWrittenThroughIt)
{
    TestDir dir("simtest");
    const std::string link = dir.path() + "/controller.eeprom";
    const std::string target = dir.path() + "/images/controller-1.eeprom";
    ASSERT_EQ(mkdir((dir.path() + "/images").c_str(), 0700), 0);
    ASSERT_EQ(symlink("images/controller-1.eeprom", link.c_str()), 0);  // dangling until the first start
    tagShareInfo u2d, d2u;
    DefaultRecords(u2d, d2u);
    SimPortRig rig;
    ASSERT_TRUE(rig.m_Sim.Start({"--eeprom", link})) << rig.m_Sim.Stderr();
    rig.OpenPort(u2d, d2u);
    EXPECT_NE(ReadTextFile(target).find("0x0066 0x0066 0x0799"), std::string::npos);  // the factory image
    ASSERT_EQ(rig.m_Port->SetEEPROM(20, 0xBEEF), 1);
    rig.Close();
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(ReadTextFile(target).find("0xBEEF"), std::string::npos);
}

TEST(SimLifecycle, AnEepromFileThatCannotTakeTheImageIsRefusedAtStart)
{
    TestDir dir("simtest");
    const std::string readOnly = dir.path() + "/read-only.eeprom";
    WriteImageFile(readOnly, SeedImage());
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    const std::string image = ReadTextFile(readOnly);
    struct Case {
        std::string path;
        std::string says;  // the whole of standard error
    } cases[] = {
        {readOnly, "tessiva-sim: EEPROM file " + readOnly + " is read-only: it is not overwritten\n"},
        {dir.path() + "/none/e.eeprom", "tessiva-sim: cannot write EEPROM file " + dir.path() +
                                            "/none/e.eeprom: folder " + dir.path() +
                                            "/none: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SimProcess sim;
        EXPECT_EQ(sim.RunToExit({"--eeprom", c.path}), 1);
        EXPECT_EQ(sim.Stderr(), c.says);
        // Refused before anything was made: no shared memory, not even a log.
        EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
        EXPECT_FALSE(SegmentExists(20100105));
        EXPECT_NE(access(sim.LogPath().c_str(), F_OK), 0);
    }
    EXPECT_EQ(ReadTextFile(readOnly), image);
}

// Programs started while it lives run as root without root's capabilities,
// as any other user would: exec gives root no capabilities while the calling
// thread's SECBIT_NOROOT is set. The calling thread keeps its own.
class NoRootCapabilitiesForChildren {
public:
    NoRootCapabilitiesForChildren()
    {
        m_Saved = prctl(PR_GET_SECUREBITS);
        m_Ok = m_Saved >= 0 && prctl(PR_SET_SECUREBITS, m_Saved | SECBIT_NOROOT) == 0;
    }
    ~NoRootCapabilitiesForChildren()
    {
        if (m_Ok)
            prctl(PR_SET_SECUREBITS, m_Saved);
    }
    NoRootCapabilitiesForChildren(const NoRootCapabilitiesForChildren&) = delete;
    NoRootCapabilitiesForChildren& operator=(const NoRootCapabilitiesForChildren&) = delete;
    bool ok() const { return m_Ok; }

private:
    int m_Saved = -1;
    bool m_Ok = false;
};

TEST(SimLifecycle, AnotherUsersFileInAStickyFolderIsRefusedAtStart)
{
    // As /tmp: a folder open to all with its sticky bit, a file (0666) of
    // another user's in it. Only that user, the folder's owner and CAP_FOWNER
    // may replace it; any other user's save would fail at its rename.
    TestDir dir("simtest");
    const std::string folder = dir.path() + "/sticky";
    const std::string file = folder + "/controller.eeprom";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    WriteImageFile(file, SeedImage());
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    if (chown(file.c_str(), 65534, 65534) != 0 || chown(folder.c_str(), 65533, 65533) != 0)
        GTEST_SKIP() << "only root may give a file to another user: " << std::strerror(errno);
    const std::string image = ReadTextFile(file);
    {
        NoRootCapabilitiesForChildren plain;
        ASSERT_TRUE(plain.ok()) << std::strerror(errno);
        SimProcess sim;
        EXPECT_EQ(sim.RunToExit({"--eeprom", file}), 1);
        EXPECT_EQ(sim.Stderr(), "tessiva-sim: cannot write EEPROM file " + file + ": folder " + folder +
                                    " is sticky, and neither it nor the file belongs to this user: "
                                    "Operation not permitted; use a file in a folder of your own (a copy of "
                                    "this one keeps its image)\n");
        EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
    }
    EXPECT_EQ(ReadTextFile(file), image);
    // Root, whom CAP_FOWNER lets, starts and saves.
    tagShareInfo u2d, d2u;
    DefaultRecords(u2d, d2u);
    SimPortRig rig;
    ASSERT_TRUE(rig.m_Sim.Start({"--eeprom", file})) << rig.m_Sim.Stderr();
    rig.OpenPort(u2d, d2u);
    EXPECT_EQ(rig.m_Port->SetEEPROM(20, 0xBEEF), 1);
    rig.Close();
    EXPECT_NE(ReadTextFile(file).find("0xBEEF"), std::string::npos);
}

// Root of a user namespace (unshare --map-root-user, a rootless container)
// holds CAP_FOWNER only over files whose owner and group the namespace maps.
// In another user's sticky folder the simulator starts only where the kernel
// lets its saves replace the file: a rename in a namespace of the same maps,
// over a file of the same owner and group, shows first what the kernel says.
TEST(SimLifecycle, InAUserNamespaceAStickyFolderIsJudgedAsTheKernelJudgesIt)
{
    struct Case {
        const char* what;
        UserNamespaceMaps maps;  // the file's owner and group are 4000; the folder's 4001, never mapped
        bool replaceable;
    } cases[] = {
        {"owner and group unmapped, as under unshare --map-root-user", {"0 0 1", "0 0 1"}, false},
        {"owner and group mapped", {"0 0 1\n4000 4000 1", "0 0 1\n4000 4000 1"}, true},
        {"owner mapped, group not", {"0 0 1\n4000 4000 1", "0 0 1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir("simtest");
        const std::string folder = dir.path() + "/sticky";
        const std::string file = folder + "/controller.eeprom";
        const std::string probe = folder + "/probe.eeprom", probeNew = folder + "/probe.new";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
        for (const std::string& f : {file, probe, probeNew}) {
            WriteImageFile(f, SeedImage());
            ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        }
        if (chown(file.c_str(), 4000, 4000) != 0 || chown(probe.c_str(), 4000, 4000) != 0 ||
            chown(folder.c_str(), 4001, 4001) != 0)
            GTEST_SKIP() << "only root may give a file to another user: " << std::strerror(errno);
        const std::string image = ReadTextFile(file);

        // What the kernel says to a save's rename, made by root of the namespace.
        std::string why;
        pid_t pid = StartInUserNamespace(
            c.maps, [&] { return std::rename(probeNew.c_str(), probe.c_str()) == 0 ? 0 : errno; }, why);
        if (pid < 0)
            GTEST_SKIP() << why;
        int status = 0;
        ASSERT_EQ(ReapWithin(pid, std::chrono::seconds(10), std::chrono::milliseconds(10), &status), ChildEnd::Reaped);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status) == 0, c.replaceable) << std::strerror(WEXITSTATUS(status));

        // The simulator, there: it starts, or it refuses at once.
        const std::string out = dir.path() + "/out", err = dir.path() + "/err";
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_TRUE(in >= 0 && outFd >= 0 && errFd >= 0);
        std::vector<std::string> args = {SimProcess::Program(), "--eeprom", file, "--exit-on-eof"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid = StartInUserNamespace(
            c.maps,
            [&] {
                if (dup2(in, 0) != 0 || dup2(outFd, 1) != 1 || dup2(errFd, 2) != 2)
                    return 126;
                execv(argv[0], argv.data());
                return 127;
            },
            why);
        close(in);
        close(outFd);
        close(errFd);
        ASSERT_GT(pid, 0) << why;
        if (ReapWithin(pid, std::chrono::seconds(10), std::chrono::milliseconds(10), &status) != ChildEnd::Reaped) {
            EndChild(pid, SIGKILL, std::chrono::milliseconds(0));
            FAIL() << "the simulator did not end";
        }
        ASSERT_TRUE(WIFEXITED(status));
        if (c.replaceable) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << ReadTextFile(err);
            EXPECT_NE(ReadTextFile(out).find("tessiva-sim: ready"), std::string::npos);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(ReadTextFile(err), "tessiva-sim: cannot write EEPROM file " + file + ": folder " + folder +
                                             " is sticky, and neither it nor the file belongs to this user, whose "
                                             "CAP_FOWNER does not reach a file whose owner or group this user "
                                             "namespace does not map: Operation not permitted; use a file in a "
                                             "folder of your own (a copy of this one keeps its image)\n");
        }
        EXPECT_EQ(ReadTextFile(file), image);
        EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
    }
}

TEST(SimLifecycle, HelpPrintsUsageAndCreatesNothing)
{
    SimProcess sim;
    EXPECT_EQ(sim.RunToExit({"--help"}), 0);
    EXPECT_NE(sim.Stdout().find("Usage: tessiva-sim"), std::string::npos);
    EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
}

// A file that holds no image is refused with the way out: remove it, and the
// next start creates it with the factory image; a file with words in it is
// offered mending first, since removing it loses them.
TEST(SimLifecycle, ACorruptEepromFileIsRefusedWithItsRemedy)
{
    struct Case {
        const char* what;
        const char* text;
        const char* says;  // standard error after the file's name
    } cases[] = {
        {"an empty file, as touch makes it", "",
         " holds 0 words, not 64: remove it, and the simulator creates it with the factory image\n"},
        {"three words", "0x1 0x2 0x3\n",
         " holds 3 words, not 64: mend it; or remove it, losing what it holds, and the simulator creates it with "
         "the factory image\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir("simtest");
        const std::string file = dir.path() + "/eeprom.txt";
        {
            std::FILE* f = std::fopen(file.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.text, f);
            std::fclose(f);
        }
        {
            SimProcess sim;
            EXPECT_EQ(sim.RunToExit({"--eeprom", file}), 1);
            EXPECT_EQ(sim.Stderr(), "tessiva-sim: EEPROM file " + file + c.says);
            EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
            EXPECT_EQ(ReadTextFile(file), c.text);
        }
        // The remedy holds: once the file is gone, the start makes the factory image.
        ASSERT_EQ(unlink(file.c_str()), 0);
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--eeprom", file})) << sim.Stderr();
        EXPECT_NE(ReadTextFile(file).find("0x0066 0x0066 0x0799"), std::string::npos);
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST(SimLifecycle, CalibrationInTheEepromSurvivesARestart)
{
    TestDir dir("simtest");
    const std::string file = dir.path() + "/eeprom.txt";
    tagShareInfo u2d, d2u;
    DefaultRecords(u2d, d2u);
    // Corners of a 4-point calibration, as the tool stores them.
    const unsigned short corners[8] = {310, 290, 1790, 305, 300, 1810, 1800, 1795};
    {
        SimPortRig rig;
        ASSERT_TRUE(rig.m_Sim.Start({"--eeprom", file}));
        rig.OpenPort(u2d, d2u);
        unsigned short words[64];
        for (int a = 0; a < 64; ++a)
            ASSERT_EQ(rig.m_Port->GetEEPROM(static_cast<unsigned char>(a), &words[a]), 1);
        for (int a = 0; a < 8; ++a)
            words[a] = corners[a];
        words[63] = ImageChecksum(words);
        for (int a : {0, 1, 2, 3, 4, 5, 6, 7, 63})
            ASSERT_EQ(rig.m_Port->SetEEPROM(static_cast<unsigned char>(a), words[a]), 1);
        EXPECT_EQ(rig.m_Port->SyncModuleData(), 1);
        tagCalInfo cal;
        ASSERT_EQ(rig.m_Port->GetCalInfo(&cal), 1);
        EXPECT_EQ(cal.m_LowerLeftX, 310);
        rig.Close();
        EXPECT_FALSE(SegmentExists(DVTABLE_KEY));
    }
    // A new simulator, as after a power cycle: the words and the corners are back.
    SimPortRig rig;
    ASSERT_TRUE(rig.m_Sim.Start({"--eeprom", file}));
    rig.OpenPort(u2d, d2u);
    for (int a = 0; a < 8; ++a) {
        unsigned short value = 0;
        ASSERT_EQ(rig.m_Port->GetEEPROM(static_cast<unsigned char>(a), &value), 1);
        EXPECT_EQ(value, corners[a]) << a;
    }
    tagCalInfo cal;
    ASSERT_EQ(rig.m_Port->GetCalInfo(&cal), 1);
    EXPECT_EQ(cal.m_LowerLeftX, 310);
    EXPECT_EQ(cal.m_LowerLeftY, 290);
    EXPECT_EQ(cal.m_UpperRightX, 1800);
    EXPECT_EQ(cal.m_UpperRightY, 1795);
}

TEST(SimLifecycle, CommandsThroughTheControlFifo)
{
    TestDir dir("simtest");
    const std::string fifo = dir.path() + "/control";
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--control", fifo, "--no-stdin"})) << sim.Stderr();
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Two writers one after the other, as two shell commands would be.
    for (const char* line : {"fault late 20\n", "status\n"}) {
        int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, line, std::strlen(line)), static_cast<ssize_t>(std::strlen(line)));
        close(fd);
    }
    EXPECT_TRUE(sim.WaitForLog("faults: late 20 ms"));
    EXPECT_TRUE(sim.WaitForLog("status: report format"));
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_NE(stat(fifo.c_str(), &st), 0);  // the FIFO it made is gone with it
}

TEST(SimLifecycle, AControlWriterThatGoesEndsItsLastLine)
{
    TestDir dir("simtest");
    const std::string fifo = dir.path() + "/control";
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--control", fifo, "--no-stdin"})) << sim.Stderr();
    // Each text by a writer of its own, none with a final line break, each
    // seen done before the next writer comes (as two shell commands would be).
    struct Case {
        std::string text;
        const char* logged;
    } cases[] = {
        {"fault late 30", "faults: late 30 ms"},
        {"status", "status: report format"},
        {std::string(5000, 'z'), "is ignored: '" "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz" "'... (5000 bytes)"},
        {"fault none\nstatus\r", "status: report format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        const size_t from = sim.LogLines().size();
        const int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
        close(fd);
        EXPECT_TRUE(sim.WaitForLog(c.logged, 10000, from));
    }
    // Nothing was held back and joined to the next writer's text.
    const std::vector<SimLogEntry> log = sim.Log();
    int bad = 0;
    for (const SimLogEntry& e : log)
        bad += e.m_Kind == SimLogEntry::EVENT && e.m_Text.rfind("bad command: ", 0) == 0;
    EXPECT_EQ(bad, 1);  // the line too long, alone
    EXPECT_GE(EventAt(log, "faults: none"), 0);
    EXPECT_TRUE(sim.Running());
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
