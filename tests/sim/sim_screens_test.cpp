// The draw test against the simulator, which plays a stroke into its Quit
// cell. (What calibrations against it store is the table in
// tests/calib/stored_image_test.cpp.)
#include <gtest/gtest.h>

#include "calib/draw_screen.h"
#include "tests/support/screen_run.h"

namespace {

TEST(SimScreens, DrawTestEndsWhenAStrokeIsLiftedInTheQuitCell)
{
    SimProcess sim;
    ScreenRun run(800, 600, sim);
    ASSERT_TRUE(run.ok()) << run.Error();
    // On an 800 x 600 screen the Quit cell spans 600 < x < 700 and
    // 450 < y < 525; (1664, 1662) in 2048 units lands at (650, 486).
    ASSERT_TRUE(sim.Send("wait-format 0x80000003"));
    ASSERT_TRUE(sim.Send("stroke 0 200 200 1664 1662 20 500"));
    CDrawTest* screen = run.Make<CDrawTest>();
    run.Begin(screen);
    // The draw test has no idle end of its own: a stroke that does not end
    // it is ended with Escape.
    EXPECT_TRUE(run.Finish(30000)) << "the stroke did not end the draw test";
    EXPECT_EQ(screen->m_Quit, 1);
    EXPECT_EQ(screen->m_Done, 0);
    EXPECT_TRUE(sim.WaitForLog("stroke done", 0));
}

}  // namespace
