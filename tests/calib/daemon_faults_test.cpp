// Runs against the substitute daemon program that misbehaves: its process
// dies in the middle of a press or of the update, stalls, or its EEPROM
// fails one word. (What completed runs against it store is the table in
// stored_image_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "tests/support/eeprom_checksum.h"
#include "tests/support/screen_run.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// The simulator killed in the middle of a press: the reports stop and no
// pen-up ever comes. The press counts as lifted, the target starts over, the
// idle end finishes the run without result, and the window goes. The
// requests after the loop go unanswered and wait out their time-outs. The
// ticks are shortened once the press is under way, so that the 30 idle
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
}

// The 64 words the controller holds, read through the port.
std::vector<uint16_t> ReadImage(CPort& port)
{
    std::vector<uint16_t> words(64, 0xDEAD);
    for (int a = 0; a < 64; ++a) {
        unsigned short w = 0xDEAD;
        EXPECT_EQ(1, port.GetEEPROM(static_cast<unsigned char>(a), &w)) << "word " << a;
        words[a] = w;
    }
    return words;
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
TEST(DaemonFaults, EepromWordThatFailsAfterTheReadsLeavesTheOldImage)
{
    struct Case {
        int points;
        int word;
    };
    for (const Case c : {Case{4, 3}, Case{9, 20}}) {
        SCOPED_TRACE(c.points);
        SimProcess sim;
        ScreenRun run(1024, 768, sim, kBowedPanel);
        ASSERT_TRUE(run.ok()) << run.Error();
        const std::vector<uint16_t> before = ReadImage(run.Port());
        ASSERT_TRUE(ChecksumGood(before));
        const size_t mark = sim.Log().size();  // after the test's own reads
        CalMap* screen = MakeScreen(run, c.points);
        ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, c.points));
        // The answers near the end of the reads are held a while, so that
        // the fault is in force before the first write comes.
        ASSERT_TRUE(sim.WaitFor(Requested(0x43, 60, mark), 60000));
        ASSERT_TRUE(sim.Send("fault late 500"));
        ASSERT_TRUE(sim.WaitFor(Requested(0x43, 63, mark), 30000));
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
        EXPECT_EQ(before, ReadImage(run.Port()));
    }
}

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

    CalMap* screen = MakeScreen(run, 9);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, 9));
    ASSERT_TRUE(sim.WaitFor(Requested(0x42, 20), 60000));
    ASSERT_EQ(0, kill(sim.Pid(), SIGSTOP));
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ(1, run.Port().DaemonGone());
    ASSERT_EQ(0, kill(sim.Pid(), SIGCONT));
    run.Finish(0);

    // The daemon reads again (it takes the stale tries waiting in the
    // ring): the next request sees it and is served.
    ASSERT_TRUE(WaitUntil([&] { return IsFifoEmpty(run.Port().m_pUser2DaemonFifo) == 1; }, 10s));
    const std::vector<uint16_t> mixed = ReadImage(run.Port());
    EXPECT_EQ(0, run.Port().DaemonGone());
    EXPECT_FALSE(ChecksumGood(mixed));
    EXPECT_FALSE(sim.WaitFor(Requested(0x42, 63), 0)) << "the checksum was written";

    screen = MakeScreen(run, 4);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, 4));
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ(CalMap::CAL_UPDATE_IMAGE_DAMAGED, screen->m_UpdateOutcome);
    EXPECT_EQ(mixed, ReadImage(run.Port())) << "a word of the damaged image was written";
    run.Finish(0);

    screen = MakeScreen(run, 9);
    ASSERT_NO_FATAL_FAILURE(StartAndCalibrate(run, sim, screen, 9));
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_EQ(1, screen->m_Done.load());
    EXPECT_EQ(CalMap::CAL_UPDATE_STORED, screen->m_UpdateOutcome);
    const std::vector<uint16_t> sealed = ReadImage(run.Port());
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

}  // namespace
