// Runs against the substitute daemon program that misbehaves: its process
// dies in the middle of a press or of the update, stalls, or its EEPROM
// fails one word. (What completed runs against it store is the table in
// stored_image_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <signal.h>
#include <sys/shm.h>
#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "tests/calib/port_eeprom.h"
#include "tests/support/eeprom_checksum.h"
#include "tests/support/fake_press_clock.h"
#include "tests/support/screen_run.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// The simulator killed in the middle of a press: the reports stop and no
// pen-up ever comes. The press counts as lifted and the target starts over.
// The daemon's segments lose its attachments, so the event loop asks the
// daemon once; while nobody takes that request the idle end sends its key
// press. The unanswered request finds the daemon gone: the run ends without
// result, the requests after the loop return at once, and the window goes.
// The ticks are shortened once the press is under way, so that the 30 idle
// ticks take 1.5 s.
TEST(DaemonFaults, SimulatorKilledMidPressEndsTheRunWithoutResult)
{
    struct ShortTicks {
        ~ShortTicks() { CalMap::SetTimerTick(0); }
    } restore;
    SimProcess sim;
    ScreenRun run(1024, 768, sim);
    ASSERT_TRUE(run.ok()) << run.Error();
    CCal4P* screen = run.Make<CCal4P>();
    ASSERT_TRUE(run.Start(screen));
    // A slow press, killed long before it could capture: 75 reports would
    // take 18.75 s. Its reports come 250 ms apart, a quarter of the quiet
    // that lifts a press.
    ASSERT_TRUE(sim.Send("touch 1024 1024 1000 4"));
    ASSERT_TRUE(WaitUntil([&] { return screen->m_Progress.load() >= 5; }, 10s));
    CalMap::SetTimerTick(50);
    EXPECT_EQ(128 + SIGKILL, sim.Stop(SIGKILL));

    ASSERT_TRUE(WaitUntil([&] { return screen->m_Touching.load() == 0; }, 10s))
        << "the press whose reports stopped was never lifted";
    EXPECT_EQ(0, screen->m_CurrentTarget.load());
    EXPECT_TRUE(run.Finish(120000)) << "the run did not end by itself";
    EXPECT_TRUE(run.Probe().WaitForNoOverrideWindow(5000));
    EXPECT_EQ(1, screen->m_Quit);
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ(1, screen->m_QuitSent.load());
    EXPECT_EQ(0, screen->m_CurrentTarget.load());
    EXPECT_EQ(1, run.Port().DaemonGone());
}

bool ChecksumGood(const std::vector<uint16_t>& image)
{
    return image.size() == 64 && ImageChecksum(image) == image[63];
}

// The simulator's log holds the request at least `times` times from entry
// `from` on.
std::function<bool(const std::vector<SimLogEntry>&)> Requested(int cmd, int sub, size_t from = 0, int times = 1)
{
    return [=](const std::vector<SimLogEntry>& log) {
        int n = 0;
        for (size_t i = from; i < log.size(); ++i)
            n += log[i].m_Kind == SimLogEntry::REQUEST && log[i].Cmd() == cmd && log[i].Sub() == sub;
        return n >= times;
    };
}

// A bowed panel: its corners and its residual table both differ from the
// simulator's factory image, so that every word the update writes changes.
const std::vector<std::string> kBowedPanel = {"--settle", "200", "--panel-x", "2,100,60", "--panel-y", "2,50,60"};

CalMap* MakeScreen(ScreenRun& run, int points)
{
    return points == 4 ? static_cast<CalMap*>(run.Make<CCal4P>()) : static_cast<CalMap*>(run.Make<CLinz9Cal>());
}

// Starts a screen and lets the simulator touch every target.
void StartAndCalibrate(ScreenRun& run, SimProcess& sim, CalMap* screen, int points)
{
    ASSERT_TRUE(run.Start(screen));
    ASSERT_TRUE(sim.Send("calibrate " + std::to_string(points) + " 90 1000 100"));
}

// A data word whose EEPROM fails once the image has been read: it neither
// answers nor carries out the word's writes and reads. The word cannot be
// made to hold its new value, so the checksum never goes out; the words
// already written go back to their values as read, and the controller holds
// exactly the image it held before, under its good checksum. Nothing tells
// the tool that the failing word is back too, so the run ends as one that
// may have left the image mixed, and is not done.
struct EepromWordCase {
    int points;
    int word;
};

void PrintTo(const EepromWordCase& c, std::ostream* os) { *os << c.points << " points, word " << c.word; }

class DaemonFaultsEepromWord : public ::testing::TestWithParam<EepromWordCase> {};

TEST_P(DaemonFaultsEepromWord, FailingAfterTheReadsLeavesTheOldImage)
{
    const EepromWordCase c = GetParam();
    SimProcess sim;
    ScreenRun run(1024, 768, sim, kBowedPanel);
    ASSERT_TRUE(run.ok()) << run.Error();
    const std::vector<uint16_t> before = ReadEepromThroughPort(run.Port());
    ASSERT_TRUE(ChecksumGood(before));
    const size_t mark = sim.Log().size();  // after the test's own reads
    // Once the reads have begun every answer is held half a second until the
    // fault is in force: the tool sends the read of the next word only once
    // the word's own read is answered, and the failing word's write comes
    // only after the words read after it, so the fault is set long before
    // the write, however late this thread runs. (Held from the start, the
    // answers would also hold back the touches behind them while the screen
    // comes up.)
    CalMap* screen = MakeScreen(run, c.points);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, c.points));
    ASSERT_TRUE(sim.WaitFor(Requested(0x43, 0, mark), 120000));
    ASSERT_TRUE(sim.Send("fault late 500"));
    ASSERT_TRUE(sim.WaitFor(Requested(0x43, c.word + 1, mark), 120000));
    ASSERT_TRUE(sim.Send("fault eeprom-fail " + std::to_string(c.word)));
    ASSERT_TRUE(sim.Send("fault late 0"));
    ASSERT_TRUE(run.WaitForEnd(180000));
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ(CalMap::CAL_UPDATE_IMAGE_LEFT_MIXED, screen->m_UpdateOutcome);
    EXPECT_EQ(0, run.Port().DaemonGone());
    EXPECT_TRUE(sim.WaitFor(Requested(0x42, c.word - 1, mark), 0)) << "no word was written";
    EXPECT_FALSE(sim.WaitFor(Requested(0x42, 63, mark), 0)) << "the checksum was written";
    EXPECT_FALSE(sim.WaitFor(Requested(0x00, 0x43, mark), 0)) << "the controller was asked to take the data";
    ASSERT_TRUE(sim.Send("fault none"));
    EXPECT_EQ(before, ReadEepromThroughPort(run.Port()));
}

INSTANTIATE_TEST_SUITE_P(DaemonFaults, DaemonFaultsEepromWord,
                         ::testing::Values(EepromWordCase{4, 3}, EepromWordCase{9, 20}),
                         [](const ::testing::TestParamInfo<EepromWordCase>& info) {
                             return std::to_string(info.param.points) + "PointsWord" +
                                    std::to_string(info.param.word);
                         });

// The chain of a stalled daemon: a nine-point run whose daemon stops in the
// middle of the EEPROM words for longer than a request's tries. It took
// nothing, so it counts as gone: the update stops at once and the image it
// leaves part old, part new keeps its old checksum: never sealed. When the
// daemon goes on, a four-point run reads that damaged image and writes no
// word of it (it would seal a residual table half from one run, half from
// another); a nine-point run then rewrites every word the tool owns and
// seals the image.
TEST(DaemonFaults, StalledDaemonLeavesAnUnsealedImageThatOnlyALinearisationRewrites)
{
    SimProcess sim;
    ScreenRun run(1024, 768, sim, kBowedPanel);
    ASSERT_TRUE(run.ok()) << run.Error();
    struct Continue {
        pid_t pid;
        ~Continue() { kill(pid, SIGCONT); }
    } resume{sim.Pid()};

    // Once the reads have begun each answer is held 200 ms, so that the 20
    // writes still to come after word 20 take seconds: the daemon is stopped
    // among them however late this thread sees the write. (Held from the
    // start, the answers would also hold back the touches behind them while
    // the screen comes up.)
    CalMap* screen = MakeScreen(run, 9);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, 9));
    ASSERT_TRUE(sim.WaitFor(Requested(0x43, 0), 90000));
    ASSERT_TRUE(sim.Send("fault late 200"));
    ASSERT_TRUE(sim.WaitFor(Requested(0x42, 20), 90000));
    ASSERT_EQ(0, kill(sim.Pid(), SIGSTOP));
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ(1, run.Port().DaemonGone());
    ASSERT_EQ(0, kill(sim.Pid(), SIGCONT));
    ASSERT_TRUE(sim.Send("fault late 0"));
    run.Finish(0);

    // The daemon reads again (it takes the stale tries waiting in the
    // ring): the next request sees it and is served.
    ASSERT_TRUE(WaitUntil([&] { return IsFifoEmpty(run.Port().m_pUser2DaemonFifo) == 1; }, 10s));
    const std::vector<uint16_t> mixed = ReadEepromThroughPort(run.Port());
    EXPECT_EQ(0, run.Port().DaemonGone());
    EXPECT_FALSE(ChecksumGood(mixed));
    EXPECT_FALSE(sim.WaitFor(Requested(0x42, 63), 0)) << "the checksum was written";

    screen = MakeScreen(run, 4);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, 4));
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ(CalMap::CAL_UPDATE_IMAGE_DAMAGED, screen->m_UpdateOutcome);
    EXPECT_EQ(mixed, ReadEepromThroughPort(run.Port())) << "a word of the damaged image was written";
    run.Finish(0);

    screen = MakeScreen(run, 9);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, 9));
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_EQ(1, screen->m_Done.load());
    EXPECT_EQ(CalMap::CAL_UPDATE_STORED, screen->m_UpdateOutcome);
    const std::vector<uint16_t> sealed = ReadEepromThroughPort(run.Port());
    EXPECT_TRUE(ChecksumGood(sealed));
    for (int a = 41; a < 63; ++a)
        EXPECT_EQ(mixed[a], sealed[a]) << "word " << a;
}

// The simulator killed (SIGKILL) at the first EEPROM write of a nine-point
// run: the write's tries pass with not one byte taken, the daemon counts as
// gone, no further request is sent and the screen ends after that one
// request's tries (13.5 s) instead of waiting out every remaining request
// (some ten minutes).
TEST(DaemonFaults, DaemonKilledAtTheFirstWriteEndsTheScreenSoon)
{
    SimProcess sim;
    ScreenRun run(1024, 768, sim, {"--settle", "200"});
    ASSERT_TRUE(run.ok()) << run.Error();
    CalMap* screen = MakeScreen(run, 9);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, 9));
    ASSERT_TRUE(sim.WaitFor(Requested(0x42, 0), 60000));
    EXPECT_EQ(128 + SIGKILL, sim.Stop(SIGKILL));
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 60s);
    EXPECT_TRUE(run.Probe().WaitForNoOverrideWindow(5000));
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ(1, run.Port().DaemonGone());
}

// The simulator killed (SIGKILL) while a nine-point screen shows its targets
// and no request is under way: before any press, and after the first target.
// Nothing but the idle end would have ended the screen (30 s, and a request's
// tries after it). The daemon's attachments of its segments go with it; the
// timer sees that, the event loop asks the daemon once, nobody takes the
// request, and the screen ends not done with the daemon gone, after at most
// a tick and one request's tries. The idle tick keeps its second. (One case
// per test: a killed simulator leaves its segments in the test's namespace.)
class DaemonFaultsKilledWhileTheTargetsWait : public ::testing::TestWithParam<int> {};

TEST_P(DaemonFaultsKilledWhileTheTargetsWait, EndsTheScreenSoon)
{
    const int captured = GetParam();
    {
        SimProcess sim;
        ScreenRun run(1024, 768, sim, {"--settle", "200"});
        ASSERT_TRUE(run.ok()) << run.Error();
        CalMap* screen = MakeScreen(run, 9);
        ASSERT_TRUE(run.Start(screen));
        if (captured > 0) {
            // A minute's gap before every target after the first, so that
            // the kill comes while the second one waits for its press.
            ASSERT_TRUE(sim.Send("calibrate 9 90 1000 60000"));
            ASSERT_TRUE(WaitUntil(
                [&] { return screen->m_CurrentTarget.load() == captured && screen->m_Touching.load() == 0; }, 60s));
        }
        const size_t logged = sim.Log().size();
        EXPECT_EQ(128 + SIGKILL, sim.Stop(SIGKILL));
        const auto killed = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.WaitForEnd(60000));
        EXPECT_LT(std::chrono::steady_clock::now() - killed, 25s) << "the screen waited for the idle end";
        EXPECT_TRUE(run.Probe().WaitForNoOverrideWindow(5000));
        EXPECT_EQ(1, screen->m_Quit);
        EXPECT_EQ(0, screen->m_Done.load());
        EXPECT_EQ(0, screen->m_QuitSent.load()) << "the idle end came first";
        EXPECT_EQ(captured, screen->m_CurrentTarget.load());
        EXPECT_EQ(CalMap::CAL_UPDATE_NOT_RUN, screen->m_UpdateOutcome);
        EXPECT_EQ(1, run.Port().DaemonGone());
        EXPECT_EQ(logged, sim.Log().size()) << "the dead daemon logged more";
    }
}

INSTANTIATE_TEST_SUITE_P(DaemonFaults, DaemonFaultsKilledWhileTheTargetsWait, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("BeforeAnyPress")
                                                    : std::string("AfterTheFirstTarget");
                         });

// An attachment of a FIFO segment the test holds; dropped, it makes the
// attach count fall while the daemon lives.
struct ExtraAttachment {
    void* addr;
    ~ExtraAttachment()
    {
        if (addr != reinterpret_cast<void*>(-1))
            shmdt(addr);
    }
    void Drop()
    {
        ASSERT_EQ(0, shmdt(addr));
        addr = reinterpret_cast<void*>(-1);
    }
};

// The attach count of a FIFO segment falls while the daemon lives (here an
// extra attachment the test made before the screen came up, dropped while
// the targets wait), with the pen up and with the pen down: a daemon that
// died in the middle of a press sends no pen-up either. The hint is no
// verdict: the screen asks the daemon once, then and there, it answers, and
// that answer renews the baseline, so the ticks after it ask nothing more.
// The run goes on to store its corners. (The press clock stands still: a
// press is never taken for lifted while the test holds the pen down.)
TEST(DaemonFaults, AttachmentDroppedWhileTheDaemonLivesCostsOneAnsweredRequest)
{
    const uint16_t raw[4][2] = {{300, 250}, {3700, 200}, {3750, 3800}, {320, 3850}};
    for (const bool penDown : {false, true}) {
        SCOPED_TRACE(penDown ? "pen down" : "pen up");
        FakePressClock clock(10000);
        InprocDaemon daemon;
        ScreenRun run(1024, 768, daemon);
        ASSERT_TRUE(run.ok()) << run.Error();
        ExtraAttachment extra{shmat(run.Port().m_User2DaemonShmID, nullptr, SHM_RDONLY)};
        ASSERT_NE(reinterpret_cast<void*>(-1), extra.addr);
        CCal4P* screen = run.Make<CCal4P>();
        ASSERT_TRUE(run.Start(screen));
        ASSERT_TRUE(run.Capture(0, raw[0][0], raw[0][1]));
        const auto branchReads = [&] {
            int n = 0;
            for (const auto& code : run.RequestCodes())
                n += code == std::make_pair(0x00, 0x3C);
            return n;
        };
        if (penDown) {
            // Too few reports to capture the target: the pen stays down.
            ASSERT_TRUE(run.Press(raw[1][0], raw[1][1], 10));
            ASSERT_TRUE(WaitUntil([&] { return screen->m_Touching.load() == 1; }, 10s));
        }
        EXPECT_EQ(0, branchReads()) << "a request was made with no hint";
        ASSERT_NO_FATAL_FAILURE(extra.Drop());
        ASSERT_TRUE(WaitUntil([&] { return branchReads() == 1; }, 10s)) << "the screen did not ask the daemon";
        EXPECT_EQ(penDown ? 1 : 0, screen->m_Touching.load());
        const int ticks = screen->m_TimerTicks.load();
        ASSERT_TRUE(WaitUntil([&] { return screen->m_TimerTicks.load() >= ticks + 2; }, 10s));
        EXPECT_EQ(1, branchReads()) << "the answered request did not renew the baseline";
        if (penDown) {
            ASSERT_TRUE(run.Lift(raw[1][0], raw[1][1]));
        }
        for (int n = 1; n < 4; ++n)
            ASSERT_TRUE(run.Capture(n, raw[n][0], raw[n][1])) << "target " << n;
        ASSERT_TRUE(run.Finish(60000));
        EXPECT_EQ(1, screen->m_Quit);
        EXPECT_EQ(1, screen->m_Done.load());
        EXPECT_EQ(CalMap::CAL_UPDATE_STORED, screen->m_UpdateOutcome);
        EXPECT_EQ(0, run.Port().DaemonGone());
        EXPECT_EQ(1, branchReads());
        EXPECT_EQ((std::vector<uint32_t>{0xC0000002u, 0xC0000002u, 0xC0000000u, 0u}), daemon.BranchHistory());
    }
}

}  // namespace
