// A four-point run against the substitute daemon program whose process dies
// in the middle of a press. (What completed runs against it store is the
// table in stored_image_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "calib/cal4p.h"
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
TEST(Cal4pSim, SimulatorKilledMidPressEndsTheRunWithoutResult)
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

}  // namespace
