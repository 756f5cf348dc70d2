// The X server going away in the middle of a calibration run: the run must
// end by itself as cancelled, give the controller back its normal reporting,
// write nothing, leave the port unlocked and its receive thread serving, and
// return only after its timer thread has ended. The receive thread keeps
// drawing on the broken connection meanwhile.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "support/inproc_daemon.h"
#include "support/wait_until.h"
#include "support/x_probe.h"
#include "support/xvfb_server.h"

namespace {

const uint8_t kDown = 0x81;
const uint8_t kUp = 0x80;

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

class XServerLoss : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override
    {
        CBeep::SetDevicePath("/nonexistent/console");
        ASSERT_TRUE(m_X.ok());
        ASSERT_TRUE(m_Daemon.ok());
        for (int a = 0; a < 64; ++a)
            m_Daemon.SetEeprom(a, static_cast<uint16_t>(0x2000 + a));
        m_Port.Open();
        ASSERT_EQ(1, m_Port.StartReadThread());
    }
    void TearDown() override
    {
        if (m_Runner.joinable()) {
            // Run never came back: the process is in a state no test can
            // clean up after; leave the thread behind rather than hang here.
            m_Runner.detach();
            m_Screen.release();
        }
        CBeep::SetDevicePath(nullptr);
    }

    template <class Pred>
    static bool PollUntil(int timeoutMs, Pred done)
    {
        return WaitUntil(done, std::chrono::milliseconds(timeoutMs));
    }

    void Inject(uint8_t status, uint16_t x, uint16_t y)
    {
        // Bounded: after the run the controller is back to normal reporting
        // and nothing may read the ring any more.
        for (int i = 0; i < 500 && m_Daemon.InjectPoint(status, x, y) == 0; ++i)
            SleepMs(2);
    }

    void Press(int reports)
    {
        for (int i = 0; i < reports; ++i)
            Inject(kDown, 1000, 1000);
    }

    // Captures every target; the pen stays down after the last one. A press
    // that began before the point callback was registered is repeated.
    bool CaptureAll(int targets)
    {
        for (int n = 0; n < targets; ++n) {
            bool captured = false;
            for (int attempt = 0; attempt < 4 && !captured; ++attempt) {
                Press(75);
                captured = PollUntil(3000, [&] { return m_Screen->m_CurrentTarget.load() > n; });
                if (!captured || n + 1 < targets)
                    Inject(kUp, 1000, 1000);
            }
            if (!captured)
                return false;
        }
        return true;
    }

    // Presses until the progress pie has reached the count; the pen stays down.
    bool PressTo(int progress)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            Press(10);
            if (PollUntil(500, [&] { return m_Screen->m_Progress.load() >= progress; }))
                return true;
        }
        return false;
    }

    XvfbServer m_X{640, 480};
    InprocDaemon m_Daemon;
    CPort m_Port{m_Daemon.User2DaemonInfo(), m_Daemon.Daemon2UserInfo()};
    std::unique_ptr<CalMap> m_Screen;
    std::thread m_Runner;
    std::atomic<bool> m_Returned{false};
};

TEST_P(XServerLoss, RunEndsCancelledAndGivesTheControllerBackItsReporting)
{
    const LossCase& c = GetParam();
    if (c.targets == 4)
        m_Screen.reset(new CCal4P(&m_Port, nullptr));
    else
        m_Screen.reset(new CLinz9Cal(&m_Port, nullptr));
    const tagCalInfo calBefore = m_Daemon.CalInfo();

    m_Runner = std::thread([this] {
        m_Screen->Run();
        m_Returned = true;
    });
    // The window is up once the second report-format word has gone out; the
    // point callback is registered right after it.
    ASSERT_TRUE(PollUntil(10000, [&] { return m_Daemon.BranchHistory().size() >= 2; }));

    switch (c.moment) {
    case Moment::MidPress:
        ASSERT_TRUE(PressTo(30));
        break;
    case Moment::AllCapturedPenDown:
        ASSERT_TRUE(CaptureAll(c.targets));
        ASSERT_EQ(1, m_Screen->m_Done.load());
        break;
    case Moment::PenUpSlowController:
        ASSERT_TRUE(PressTo(20));
        Inject(kUp, 1000, 1000);
        ASSERT_TRUE(PollUntil(5000, [&] { return m_Screen->m_Touching.load() == 0; }));
        // The two report-format words after the loop take 1.5 s each.
        m_Daemon.SetMode(InprocDaemon::Late, 1500);
        break;
    }

    ASSERT_EQ(0, kill(m_X.pid(), SIGKILL));
    if (c.moment != Moment::PenUpSlowController) {
        // The pen is still down; the reports that follow make the receive
        // thread redraw on the broken connection.
        for (int i = 0; i < 60; ++i) {
            Inject(kDown, 1000, 1000);
            if (i % 20 == 19)
                Inject(kUp, 1000, 1000);
            SleepMs(5);
        }
    }

    ASSERT_TRUE(PollUntil(30000, [&] { return m_Returned.load(); }))
        << "the run did not end after the X server went away";
    m_Runner.join();

    EXPECT_EQ(1, m_Screen->m_Quit);
    EXPECT_EQ(0, m_Screen->m_Done.load()) << "nobody saw the run finish: it must read as cancelled";
    // Run returned only after its timer thread ended.
    EXPECT_EQ(1, m_Screen->m_TimerTerminated.load());
    EXPECT_EQ(0, m_Screen->m_TimerRunning.load());
    EXPECT_EQ(nullptr, m_Screen->m_pDisplay);
    EXPECT_EQ(nullptr, m_Screen->m_pPointHook);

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
    EXPECT_EQ(nullptr, m_Port.m_HookList.next);
    m_Daemon.SetMode(InprocDaemon::Answer);
    m_Daemon.SetScreenNo(3);
    EXPECT_EQ(3, m_Port.GetScreenNo());

    // The screen can be deleted at once.
    m_Screen.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, XServerLoss,
    ::testing::Values(LossCase{"FourPointMidPress", 4, Moment::MidPress},
                      LossCase{"NinePointMidPress", 9, Moment::MidPress},
                      LossCase{"FourPointAllCapturedPenDown", 4, Moment::AllCapturedPenDown},
                      LossCase{"NinePointPenUpSlowController", 9, Moment::PenUpSlowController}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace
