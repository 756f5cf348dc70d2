// The console beep where no console tone exists: the bell character stands in
// for each tone, and a console that cannot be opened keeps the beep silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "calib/beep.h"

namespace {

class BeepTest : public ::testing::Test {
protected:
    void TearDown() override { CBeep::SetDevicePath(nullptr); }
};

size_t Bells(const std::string& s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\a'));
}

TEST_F(BeepTest, ProductionConsoleIsDevConsole)
{
    EXPECT_STREQ("/dev/console", CBeep::DevicePath());
}

TEST_F(BeepTest, RefusedToneGivesOneBellWithTheDefaultTiming)
{
    // /dev/null opens for writing but is no virtual terminal: KIOCSOUND fails.
    CBeep::SetDevicePath("/dev/null");
    CBeep beep;
    EXPECT_EQ(1000, beep.m_Frequency);
    EXPECT_EQ(200, beep.m_Duration);
    EXPECT_EQ(1, beep.m_Count);
    EXPECT_EQ(100, beep.m_Gap);
    EXPECT_EQ(0, beep.m_GapAfterLast);

    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    beep.Play();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("\a", out);
    EXPECT_EQ(-1, beep.m_Fd);
    // One tone of 200 ms and no pause after the last: the tone's length is
    // the lower bound (no upper bound: a loaded machine may be slow).
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 195);
}

TEST_F(BeepTest, OneBellPerTone)
{
    CBeep::SetDevicePath("/dev/null");
    struct Case {
        int count;
        size_t bells;
    };
    for (const Case& c : {Case{3, 3}, Case{0, 0}, Case{-2, 0}}) {
        CBeep beep;
        beep.m_Count = c.count;
        beep.m_Duration = 1;
        beep.m_Gap = 1;
        testing::internal::CaptureStdout();
        beep.Play();
        EXPECT_EQ(c.bells, Bells(testing::internal::GetCapturedStdout())) << "count " << c.count;
        EXPECT_EQ(-1, beep.m_Fd);
    }
}

TEST_F(BeepTest, ConsoleThatCannotBeOpenedIsSilent)
{
    CBeep::SetDevicePath("/nonexistent/console");
    CBeep beep;
    testing::internal::CaptureStdout();
    beep.Play();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(-1, beep.m_Fd);
}

}  // namespace
