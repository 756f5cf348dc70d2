// The tool's calibration screens run against the simulator, which plays the
// whole calibration: the targets must come in the screen's order and at its
// positions for the results to come out right.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "calib/draw.h"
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

// Presses Escape on the test's X server when a screen has not ended within
// the time given, so that a run the simulator fails to finish ends the test
// instead of hanging it (the draw test has no idle time-out of its own).
class EscapeWatchdog {
public:
    explicit EscapeWatchdog(int seconds)
        : m_Thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_Mutex);
              if (m_Cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Done; }))
                  return;
              m_Fired = true;
              Display* d = XOpenDisplay(nullptr);
              if (!d)
                  return;
              const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
              XTestFakeKeyEvent(d, escape, True, 0);
              XTestFakeKeyEvent(d, escape, False, 0);
              XCloseDisplay(d);
          })
    {
    }
    ~EscapeWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done = true;
        }
        m_Cv.notify_all();
        m_Thread.join();
    }
    bool Fired() const { return m_Fired; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Done = false;
    std::atomic<bool> m_Fired{false};
    std::thread m_Thread;
};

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

TEST_F(SimScreens, DrawTestEndsWhenAStrokeIsLiftedInTheQuitCell)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({}));
    // On an 800 x 600 screen the Quit cell spans 600 < x < 700 and
    // 450 < y < 525; (1664, 1662) in 2048 units lands at (650, 486).
    ASSERT_TRUE(rig.m_Sim.Send("wait-format 0x80000003"));
    ASSERT_TRUE(rig.m_Sim.Send("stroke 0 200 200 1664 1662 20 500"));
    CDrawTest screen(rig.m_Port, nullptr);
    {
        EscapeWatchdog watchdog(30);
        screen.Run();
        EXPECT_FALSE(watchdog.Fired()) << "the stroke did not end the draw test";
    }
    EXPECT_EQ(screen.m_Quit, 1);
    EXPECT_EQ(screen.m_Done, 0);
    EXPECT_TRUE(rig.m_Sim.WaitForLog("stroke done", 0));
}

}  // namespace
