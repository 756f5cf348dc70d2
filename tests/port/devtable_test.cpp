// The device table: attach-once rule, layout, and every outcome of the
// class-wide look-ups.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

#include "port/port.h"
#include "tests/support/child_process.h"
#include "tests/support/ipc_isolation.h"
#include "tests/support/text_file.h"

namespace {

// Each case starts from program start: nothing looked up, no table.
class DevTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (g_pDVTable != nullptr)
            shmdt(g_pDVTable);
        g_pDVTable = nullptr;
        g_SharedID = -1;
        int id = shmget(DVTABLE_KEY, 0, 0);
        if (id != -1)
            shmctl(id, IPC_RMID, nullptr);
    }
    void TearDown() override
    {
        if (m_raw != nullptr)
            shmdt(m_raw);
        if (m_id != -1)
            shmctl(m_id, IPC_RMID, nullptr);
    }

    // A table as the daemon would publish it, written at raw byte offsets.
    unsigned char* Publish()
    {
        m_id = shmget(DVTABLE_KEY, DVTABLE_SIZE, IPC_CREAT | 0666);
        EXPECT_NE(-1, m_id);
        m_raw = static_cast<unsigned char*>(shmat(m_id, nullptr, 0));
        EXPECT_NE(reinterpret_cast<void*>(-1), m_raw);
        std::memset(m_raw, 0, DVTABLE_SIZE);
        return m_raw;
    }
    static void Put32(unsigned char* at, int32_t v) { std::memcpy(at, &v, 4); }
    // Slot i: User2Daemon at 12 + 72 i, Daemon2User at 732 + 72 i.
    void PutSlot(int i, int32_t u2dKey, int32_t d2uKey, const char* name, size_t nameBytes)
    {
        Put32(m_raw + 12 + 72 * i, u2dKey);
        Put32(m_raw + 16 + 72 * i, 4108);
        std::memcpy(m_raw + 20 + 72 * i, name, nameBytes);
        Put32(m_raw + 732 + 72 * i, d2uKey);
        Put32(m_raw + 736 + 72 * i, 2060);
        std::memcpy(m_raw + 740 + 72 * i, "d2u", 4);
    }

    int m_id = -1;
    unsigned char* m_raw = nullptr;
};

TEST_F(DevTableTest, CreatesAnEmptyWorldWritableTableWhenTheDaemonHasNot)
{
    EXPECT_EQ(0, CPort::GetNumsOfDevices());
    ASSERT_NE(-1, g_SharedID);
    ASSERT_NE(nullptr, g_pDVTable);

    int id = shmget(DVTABLE_KEY, 0, 0);
    ASSERT_EQ(g_SharedID, id);
    struct shmid_ds ds;
    ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
    EXPECT_EQ(1452u, ds.shm_segsz);
    EXPECT_EQ(0666, ds.shm_perm.mode & 0777);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(g_pDVTable);
    for (int i = 0; i < DVTABLE_SIZE; ++i)
        ASSERT_EQ(0, bytes[i]) << "offset " << i;

    char name[64];
    tagShareInfo u2d, d2u;
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_EQ(0, CPort::GetDevice(slot, name, 64, &u2d, &d2u));
    m_id = id;  // removed by TearDown
}

TEST_F(DevTableTest, TooSmallSegmentIsLookedUpAgainOnEveryCall)
{
    int small = shmget(DVTABLE_KEY, 1000, IPC_CREAT | 0666);
    ASSERT_NE(-1, small);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, CPort::GetNumsOfDevices());
        EXPECT_EQ(-1, g_SharedID);
        EXPECT_EQ(nullptr, g_pDVTable);
    }
    tagversion v = {7, 7};
    EXPECT_EQ(0, CPort::GetVetsion(&v));
    EXPECT_EQ(0, v.m_Major);
    EXPECT_EQ(0, v.m_Minor);

    // Once the bad segment is gone the next call succeeds.
    shmctl(small, IPC_RMID, nullptr);
    unsigned char* raw = Publish();
    Put32(raw + 8, 1);
    EXPECT_EQ(1, CPort::GetNumsOfDevices());
    EXPECT_EQ(m_id, g_SharedID);
}

TEST_F(DevTableTest, AttachesOnceAndNeverLooksAgain)
{
    unsigned char* raw = Publish();
    Put32(raw + 8, 1);
    ASSERT_EQ(1, CPort::GetNumsOfDevices());
    tagDVTable* first = g_pDVTable;

    // A new table under the key is not seen: the first stays attached.
    shmctl(m_id, IPC_RMID, nullptr);
    int other = shmget(DVTABLE_KEY, DVTABLE_SIZE, IPC_CREAT | 0666);
    ASSERT_NE(-1, other);
    ASSERT_NE(m_id, other);
    EXPECT_EQ(1, CPort::GetNumsOfDevices());
    EXPECT_EQ(first, g_pDVTable);
    EXPECT_EQ(1, InitGlobalTable());
    shmctl(other, IPC_RMID, nullptr);
}

TEST_F(DevTableTest, FailedAttachIsFinal)
{
    unsigned char* raw = Publish();
    Put32(raw + 8, 4);
    // The look-up succeeded but the attach did not.
    g_SharedID = m_id;
    g_pDVTable = nullptr;
    EXPECT_EQ(0, InitGlobalTable());
    EXPECT_EQ(0, CPort::GetNumsOfDevices());
    EXPECT_EQ(nullptr, g_pDVTable);
    tagversion v = {3, 3};
    EXPECT_EQ(0, CPort::GetVetsion(&v));
    EXPECT_EQ(0, v.m_Major);
}

TEST_F(DevTableTest, ReadsTheLayoutAtItsOffsets)
{
    unsigned char* raw = Publish();
    Put32(raw + 0, 2);
    Put32(raw + 4, 5);
    Put32(raw + 8, 3);  // the count as stored, though only one slot is used
    PutSlot(7, 0x1111, 0x2222, "/dev/hidraw3", 13);

    EXPECT_EQ(3, CPort::GetNumsOfDevices());
    tagversion v;
    ASSERT_EQ(1, CPort::GetVetsion(&v));
    EXPECT_EQ(2, v.m_Major);
    EXPECT_EQ(5, v.m_Minor);

    char name[64];
    tagShareInfo u2d, d2u;
    ASSERT_EQ(1, CPort::GetDevice(7, name, 64, &u2d, &d2u));
    EXPECT_STREQ("/dev/hidraw3", name);
    EXPECT_EQ(0x1111, u2d.m_ShmKey);
    EXPECT_EQ(4108u, u2d.m_ShmSize);
    EXPECT_STREQ("/dev/hidraw3", u2d.m_NodeName);
    EXPECT_EQ(0x2222, d2u.m_ShmKey);
    EXPECT_EQ(2060u, d2u.m_ShmSize);
    EXPECT_STREQ("d2u", d2u.m_NodeName);
    EXPECT_EQ(0, CPort::GetDevice(0, name, 64, &u2d, &d2u));
}

struct GetDeviceCase {
    const char* what;
    int index;
    int32_t u2dKey, d2uKey;
    int nameBytes;  // characters of the stored name; 64 leaves no NUL
    int nameLen;
    bool giveU2D, giveD2U;
    int result;
    bool nameCopied, u2dCopied, d2uCopied;
};

TEST_F(DevTableTest, GetDeviceOutcomes)
{
    const GetDeviceCase cases[] = {
        {"slot in use", 0, 5, 6, 12, 64, true, true, 1, true, true, true},
        {"index -1", -1, 5, 6, 12, 64, true, true, 0, false, false, false},
        {"index 10", 10, 5, 6, 12, 64, true, true, 0, false, false, false},
        {"User2Daemon key 0", 0, 0, 6, 12, 64, true, true, 0, false, false, false},
        {"Daemon2User key 0", 0, 5, 0, 12, 64, true, true, 0, false, false, false},
        {"63 characters fit 64", 0, 5, 6, 63, 64, true, true, 1, true, true, true},
        {"64 characters, no NUL", 0, 5, 6, 64, 64, true, true, 0, false, false, false},
        {"name as long as the buffer", 0, 5, 6, 12, 12, true, true, 0, false, false, false},
        {"name one shorter than the buffer", 0, 5, 6, 12, 13, true, true, 1, true, true, true},
        {"no User2Daemon record", 0, 5, 6, 12, 64, false, true, 0, true, false, false},
        {"no Daemon2User record", 0, 5, 6, 12, 64, true, false, 0, true, true, false},
    };
    unsigned char* raw = Publish();
    for (const GetDeviceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(raw, 0, DVTABLE_SIZE);
        std::string stored(static_cast<size_t>(c.nameBytes), 'n');
        PutSlot(0, c.u2dKey, c.d2uKey, stored.c_str(), static_cast<size_t>(c.nameBytes));

        char name[64];
        std::memset(name, '#', sizeof(name));
        tagShareInfo u2d, d2u;
        std::memset(&u2d, 0xEE, sizeof(u2d));
        std::memset(&d2u, 0xEE, sizeof(d2u));
        EXPECT_EQ(c.result, CPort::GetDevice(c.index, name, c.nameLen, c.giveU2D ? &u2d : nullptr,
                                             c.giveD2U ? &d2u : nullptr));
        if (c.nameCopied)
            EXPECT_EQ(stored, std::string(name));
        else
            EXPECT_EQ('#', name[0]);
        EXPECT_EQ(c.u2dCopied, u2d.m_ShmKey == c.u2dKey);
        EXPECT_EQ(c.d2uCopied, d2u.m_ShmKey == c.d2uKey);
    }
}

TEST_F(DevTableTest, GetDeviceNameCopiesIntoThePortName)
{
    Publish();
    PutSlot(2, 5, 6, "/dev/ttyS1", 11);
    PutSlot(3, 5, 6, "", 1);
    PutSlot(4, 0, 6, "/dev/ttyS4", 11);
    CPort port("before");
    EXPECT_EQ(0, port.GetDeviceName(3));   // empty name
    EXPECT_EQ(0, port.GetDeviceName(4));   // slot not in use
    EXPECT_EQ(0, port.GetDeviceName(10));
    EXPECT_EQ(0, port.GetDeviceName(-1));
    EXPECT_STREQ("before", port.m_PortName);
    EXPECT_EQ(1, port.GetDeviceName(2));
    EXPECT_STREQ("/dev/ttyS1", port.m_PortName);

    // A name filling all 64 bytes is cut to fit, NUL included.
    std::string full(64, 'x');
    PutSlot(5, 5, 6, full.c_str(), 64);
    EXPECT_EQ(1, port.GetDeviceName(5));
    EXPECT_EQ(std::string(63, 'x'), std::string(port.m_PortName));
}

TEST_F(DevTableTest, ShowDevicePrintsOnlyWhenAttached)
{
    Publish();
    PutSlot(0, 5, 6, "/dev/hidraw0", 13);

    testing::internal::CaptureStdout();
    CPort::ShowDevice(0);  // not attached yet: ShowDevice never attaches
    EXPECT_EQ("", testing::internal::GetCapturedStdout());

    ASSERT_EQ(1, InitGlobalTable());
    testing::internal::CaptureStdout();
    CPort::ShowDevice(0);
    CPort::ShowDevice(10);
    CPort::ShowDevice(-1);
    EXPECT_EQ("\t\t1. /dev/hidraw0\n", testing::internal::GetCapturedStdout());
}

// This program run as from a shell, not by CTest: without the variable that
// says it has left the namespace it was started in, on one case that removes
// the table at the daemon's key, publishes one of its own there and removes
// it. The table in this namespace stands for a running daemon's: the program
// run by hand puts itself into a namespace of its own and leaves it alone.
TEST_F(DevTableTest, TestProgramRunByHandLeavesTheDeviceTableOfItsNamespaceAlone)
{
    // Whatever an earlier case of this process left at the key goes first.
    const int earlier = shmget(DVTABLE_KEY, 0, 0);
    if (earlier != -1)
        shmctl(earlier, IPC_RMID, nullptr);
    const int id = shmget(DVTABLE_KEY, DVTABLE_SIZE, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_NE(-1, id);
    auto* table = static_cast<unsigned char*>(shmat(id, nullptr, 0));
    ASSERT_NE(reinterpret_cast<void*>(-1), table);
    for (int i = 0; i < DVTABLE_SIZE; ++i)
        table[i] = static_cast<unsigned char>(i * 7 + 1);

    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char outName[] = "/tmp/tess_byhand_XXXXXX";
    const int out = mkstemp(outName);
    ASSERT_NE(-1, out);
    close(out);
    ChildSpec launch;
    launch.argv = {self, "--gtest_filter=DevTableTest.ReadsTheLayoutAtItsOffsets"};
    launch.env[kLeftIpcNamespaceVariable] = std::nullopt;
    launch.out = ChildStream::File(outName);
    const pid_t pid = StartChild(launch);
    ASSERT_NE(-1, pid);
    int status = 0;
    const ChildEnd end = ReapWithin(pid, std::chrono::seconds(60), std::chrono::milliseconds(10), &status);
    if (end == ChildEnd::Running)
        status = EndChild(pid, SIGKILL, std::chrono::milliseconds(0));
    const std::string output = ReadTextFile(outName);
    unlink(outName);
    ASSERT_EQ(ChildEnd::Reaped, end);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
    EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test.")) << output;

    EXPECT_EQ(id, shmget(DVTABLE_KEY, 0, 0)) << "the table at the daemon's key was removed";
    int changed = 0;
    for (int i = 0; i < DVTABLE_SIZE; ++i)
        changed += table[i] != static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(0, changed) << "bytes of the table changed";
    shmdt(table);
    shmctl(id, IPC_RMID, nullptr);
}

}  // namespace
