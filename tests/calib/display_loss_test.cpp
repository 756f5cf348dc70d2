// The X server going away in the middle of a calibration run: the run must
// end by itself as cancelled, give the controller back its normal reporting,
// write nothing, leave the port unlocked and its receive thread serving, and
// return only after its timer thread has ended. The receive thread keeps
// drawing on the broken connection meanwhile.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "tests/support/inproc_daemon.h"
#include "tests/support/screen_run.h"
#include "tests/support/wait_until.h"

namespace {

enum class Moment {
    MidPress,            // a press is under way, its pie being drawn
    AllCapturedPenDown,  // every target captured, the pen not yet lifted
    PenUpSlowController  // the pen is up, so the timer ticks; the controller
                         // answers slowly, so ticks still send on the broken
                         // connection before the run clears the window flag
};

struct LossCase {
    const char* name;
    int targets;  // 4: four-point screen, 9: nine-point screen
    Moment moment;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class DisplayLoss : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Run.ok()) << m_Run.Error();
        for (int a = 0; a < 64; ++a)
            m_Daemon.SetEeprom(a, static_cast<uint16_t>(0x2000 + a));
    }

    // Captures every target; the pen stays down after the last one.
    bool CaptureAll(int targets)
    {
        for (int n = 0; n < targets; ++n)
            if (!m_Run.Capture(n, 1000, 1000, n + 1 < targets))
                return false;
        return true;
    }

    // Presses until the progress pie has reached the count; the pen stays down.
    bool PressTo(CalMap* screen, int progress)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            m_Run.Press(1000, 1000, 10);
            if (WaitUntil([&] { return screen->m_Progress.load() >= progress; }, std::chrono::milliseconds(500)))
                return true;
        }
        return false;
    }

    InprocDaemon m_Daemon;
    // No probe: its connection would end the process once the server is gone.
    ScreenRun m_Run{640, 480, m_Daemon, ScreenRun::WithoutProbe};
};

TEST_P(DisplayLoss, RunEndsCancelledAndGivesTheControllerBackItsReporting)
{
    const LossCase& c = GetParam();
    CalMap* screen = c.targets == 4 ? static_cast<CalMap*>(m_Run.Make<CCal4P>()) : m_Run.Make<CLinz9Cal>();
    const tagCalInfo calBefore = m_Daemon.CalInfo();

    // The window is up and the point callback registered.
    ASSERT_TRUE(m_Run.Start(screen));

    switch (c.moment) {
    case Moment::MidPress:
        ASSERT_TRUE(PressTo(screen, 30));
        break;
    case Moment::AllCapturedPenDown:
        ASSERT_TRUE(CaptureAll(c.targets));
        ASSERT_EQ(1, screen->m_Done.load());
        break;
    case Moment::PenUpSlowController:
        ASSERT_TRUE(PressTo(screen, 20));
        m_Run.Lift(1000, 1000);
        ASSERT_TRUE(WaitUntil([&] { return screen->m_Touching.load() == 0; }, std::chrono::seconds(5)));
        // The two report-format words after the loop take 1.5 s each.
        m_Daemon.SetMode(InprocDaemon::Late, 1500);
        break;
    }

    ASSERT_EQ(0, kill(m_Run.m_X.pid(), SIGKILL));
    if (c.moment != Moment::PenUpSlowController) {
        // The pen is still down; the reports that follow make the receive
        // thread redraw on the broken connection. Once the run has ended
        // nothing but the receive thread reads them: they are not waited for.
        for (int i = 0; i < 60; ++i) {
            m_Daemon.InjectPoint(PenDown(), 1000, 1000);
            if (i % 20 == 19)
                m_Daemon.InjectPoint(PenUp(), 1000, 1000);
            SleepMs(5);
        }
    }

    ASSERT_TRUE(m_Run.WaitForEnd(30000)) << "the run did not end after the X server went away";
    m_Run.Finish(0);

    EXPECT_EQ(1, screen->m_Quit);
    EXPECT_EQ(0, screen->m_Done.load()) << "nobody saw the run finish: it must read as cancelled";
    // Run returned only after its timer thread ended.
    EXPECT_EQ(1, screen->m_TimerTerminated.load());
    EXPECT_EQ(0, screen->m_TimerRunning.load());
    EXPECT_EQ(nullptr, screen->m_pDisplay);
    EXPECT_EQ(nullptr, screen->m_pPointHook);

    // The controller got 0xC0000000 after the loop and 0 last.
    std::vector<uint32_t> formats = m_Daemon.BranchHistory();
    ASSERT_GE(formats.size(), 4u);
    EXPECT_EQ(0xC0000000u, formats[formats.size() - 2]);
    EXPECT_EQ(0u, formats.back());

    // Nothing was stored.
    const tagCalInfo calAfter = m_Daemon.CalInfo();
    EXPECT_EQ(0, std::memcmp(&calBefore, &calAfter, sizeof calBefore));
    EXPECT_EQ(0, m_Daemon.SyncCount());
    for (int a = 0; a < 64; ++a)
        EXPECT_EQ(0x2000 + a, m_Daemon.Eeprom(a)) << "EEPROM word " << a;

    // The port is not left locked and still serves requests: no hook of the
    // screen remains, and a request is answered.
    EXPECT_EQ(nullptr, m_Run.Port().m_HookList.next);
    m_Daemon.SetMode(InprocDaemon::Answer);
    m_Daemon.SetScreenNo(3);
    EXPECT_EQ(3, m_Run.Port().GetScreenNo());

    // The screen can be deleted at once.
    m_Run.Adopt<CalMap>(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DisplayLoss,
    ::testing::Values(LossCase{"FourPointMidPress", 4, Moment::MidPress},
                      LossCase{"NinePointMidPress", 9, Moment::MidPress},
                      LossCase{"FourPointAllCapturedPenDown", 4, Moment::AllCapturedPenDown},
                      LossCase{"NinePointPenUpSlowController", 9, Moment::PenUpSlowController}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace
