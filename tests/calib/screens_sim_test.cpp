// A four-point run against the substitute daemon program: the tool finds the
// device in the table the simulator publishes, and the simulator's own touch
// player presses the four targets as a person would.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <chrono>
#include <vector>

#include "calib/cal4p.h"
#include "corner_values.h"
#include "support/sim_screen_run.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;

TEST(FourPointSimulatorRun, PerfectPanelGivesTheIdentityCornersStoredInEeprom)
{
    SimScreenRun rig(1024, 768);
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    CCal4P& screen = rig.Make<CCal4P>();
    ASSERT_NO_FATAL_FAILURE(rig.Run("calibrate 4", 60000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_Updated);

    // A perfect panel reports the calibrated positions of the targets as its
    // raw values, with y counted up from the bottom edge: the four corners
    // come out as the identity corners.
    const int16_t identity[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};
    const std::array<int16_t, 8> got = CornerValues(screen.m_CalInfo);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(identity[i], got[i], 1) << "corner value " << i;

    // What the simulated controller received: the corners, the EEPROM words
    // 0-7 with those corners and then the checksum, SyncModuleData, and the
    // report format 0 last.
    std::vector<int> eepromWrites;
    bool corners = false, sync = false;
    uint32_t lastFormat = 0xFFFFFFFFu;
    for (const SimLogEntry& e : rig.m_Sim.Log()) {
        if (e.m_Kind != SimLogEntry::REQUEST)
            continue;
        const std::vector<uint8_t> p = e.Payload();
        if (e.Cmd() == 0x42) {
            eepromWrites.push_back(e.Sub());
            if (e.Sub() < 8 && p.size() >= 2) {
                EXPECT_EQ(static_cast<uint16_t>(got[e.Sub()]), static_cast<uint16_t>(p[0] | (p[1] << 8)))
                    << "EEPROM word " << e.Sub();
            }
        }
        if (e.Cmd() == 0x00 && e.Sub() == 0x31)
            corners = true;
        if (e.Cmd() == 0x00 && e.Sub() == 0x43)
            sync = true;
        if (e.Cmd() == 0x00 && e.Sub() == 0x3D && p.size() >= 4)
            lastFormat = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
                         (static_cast<uint32_t>(p[3]) << 24);
    }
    EXPECT_TRUE(corners);
    EXPECT_TRUE(sync);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 63}), eepromWrites);
    EXPECT_EQ(0u, lastFormat);
}

// The simulator killed in the middle of a press: the reports stop and no
// pen-up ever comes. The press counts as lifted, the target starts over, the
// idle end finishes the run without result, and the window goes. The
// requests after the loop go unanswered and wait out their time-outs. The
// ticks are shortened once the press is under way, so that the 30 idle
// ticks take 1.5 s.
TEST(FourPointSimulatorRun, SimulatorKilledMidPressEndsTheRunWithoutResult)
{
    struct ShortTicks {
        ~ShortTicks() { CalMap::SetTimerTick(0); }
    } restore;
    SimScreenRun rig(1024, 768);
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    CCal4P& screen = rig.Make<CCal4P>();
    // A slow press: 75 reports, enough to capture, would take 3.75 s.
    ASSERT_NO_FATAL_FAILURE(rig.Start("touch 1024 1024 1000 20"));
    ASSERT_TRUE(WaitUntil([&] { return screen.m_Progress.load() >= 5; }, 10s));
    CalMap::SetTimerTick(50);
    EXPECT_EQ(128 + SIGKILL, rig.m_Sim.Stop(SIGKILL));

    ASSERT_TRUE(WaitUntil([&] { return screen.m_Touching.load() == 0; }, 10s))
        << "the press whose reports stopped was never lifted";
    EXPECT_EQ(0, screen.m_CurrentTarget.load());
    rig.Wait(120000);
    EXPECT_TRUE(rig.m_Probe.WaitForNoOverrideWindow(5000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_QuitSent.load());
    EXPECT_EQ(0, screen.m_CurrentTarget.load());
}

}  // namespace
