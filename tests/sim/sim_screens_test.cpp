// The tool's calibration screens run against the simulator, which plays the
// whole calibration: the targets must come in the screen's order and at its
// positions for the results to come out right.
#include <gtest/gtest.h>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "sim_port_rig.h"
#include "support/xvfb_server.h"

namespace {

std::vector<unsigned short> ReadEeprom(CPort& port)
{
    std::vector<unsigned short> words(64, 0xDEAD);
    for (int a = 0; a < 64; ++a)
        EXPECT_EQ(port.GetEEPROM(static_cast<unsigned char>(a), &words[a]), 1) << a;
    return words;
}

unsigned short Checksum(const std::vector<unsigned short>& words)
{
    unsigned int sum = 0x55;
    for (int a = 0; a < 63; ++a)
        sum += words[a];
    return static_cast<unsigned short>(sum);
}

class SimScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_X.ok());
        CBeep::SetDevicePath("/nonexistent/console");  // a silent beep
    }
    void TearDown() override { CBeep::SetDevicePath(nullptr); }

    XvfbServer m_X{800, 600};
};

TEST_F(SimScreens, FourPointCalibrationStoresTheCornersThePanelMeasures)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({"--panel-x", "7.5,300", "--panel-y", "7.5,300"}));
    ASSERT_TRUE(rig.m_Sim.Send("calibrate 4 80 500 100"));
    CCal4P screen(rig.m_Port, nullptr);
    screen.Run();
    EXPECT_EQ(screen.m_Quit, 1);
    ASSERT_EQ(screen.m_Done, 1);
    EXPECT_TRUE(rig.m_Sim.WaitForLog("calibrate 4 done", 0));

    // Raw = 300 + 7.5 * u with y counted up from the bottom: the targets at
    // 102 and 1945 give 1065 and 14887.5, rounded to 14888.
    const std::vector<unsigned short> words = ReadEeprom(*rig.m_Port);
    const unsigned short corners[8] = {1065, 1065, 14888, 1065, 1065, 14888, 14888, 14888};
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(words[a], corners[a]) << a;
    EXPECT_EQ(words[63], Checksum(words));
    tagCalInfo cal;
    ASSERT_EQ(rig.m_Port->GetCalInfo(&cal), 1);
    EXPECT_EQ(cal.m_LowerRightX, 14888);
    EXPECT_EQ(cal.m_UpperLeftY, 14888);
}

TEST_F(SimScreens, NinePointCalibrationOfAPerfectPanelLeavesOnlyRoundingResiduals)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({}));
    ASSERT_TRUE(rig.m_Sim.Send("calibrate 9 80 500 100"));
    CLinz9Cal screen(rig.m_Port, nullptr);
    screen.Run();
    ASSERT_EQ(screen.m_Done, 1);

    const std::vector<unsigned short> words = ReadEeprom(*rig.m_Port);
    const unsigned short identity[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};
    for (int a = 0; a < 8; ++a) {
        EXPECT_EQ(words[a], identity[a]) << a;       // the identity corners
        EXPECT_EQ(words[33 + a], identity[a]) << a;  // the raw corners of a perfect panel
    }
    // Targets in a wrong order or place would leave residuals of hundreds of
    // units; a perfect panel leaves only the grid's own rounding.
    for (int a = 8; a <= 32; ++a) {
        const int dx = static_cast<signed char>(words[a] & 0xFF), dy = static_cast<signed char>(words[a] >> 8);
        EXPECT_LE(std::abs(dx), 2) << a;
        EXPECT_LE(std::abs(dy), 2) << a;
    }
    EXPECT_EQ(words[63], Checksum(words));
}

}  // namespace
