// The screen base: its start values and target radius, where calibrated
// positions land on the window, the stand-alone forms and their own port, how
// a screen uses the port it is given (its point hook, and the stand-alone
// poll that hands what the daemon wrote to the hooks on the calling thread).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "port/hook.h"
#include "tests/support/inproc_daemon.h"

namespace {

CPort* const kNoPort = nullptr;

// The hooks held by the port's list, in list order.
std::vector<CHook*> Hooks(const CPort& port)
{
    std::vector<CHook*> hooks;
    for (const tagListNode* n = port.m_HookList.next; n; n = n->next)
        hooks.push_back(static_cast<CHook*>(n->data));
    return hooks;
}

TEST(CalMap, OneHookPerScreenWithTheScreenAsUserData)
{
    CPort port("hooks");
    CCal4P screen(&port, nullptr);
    CHook* first = screen.RegisterPointHook(CalGetPointCallback);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, screen.m_pPointHook);
    EXPECT_EQ(static_cast<void*>(&screen), first->m_UserData);
    EXPECT_EQ(&CalGetPointCallback, first->m_PointCallback);
    EXPECT_EQ(std::vector<CHook*>{first}, Hooks(port));

    // Registering again replaces the earlier hook instead of adding one.
    CHook* second = screen.RegisterPointHook(CalGetPointCallback);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(second, screen.m_pPointHook);
    EXPECT_EQ(std::vector<CHook*>{second}, Hooks(port));

    screen.UnRegsterPointHook();
    EXPECT_EQ(nullptr, screen.m_pPointHook);
    EXPECT_TRUE(Hooks(port).empty());
    screen.UnRegsterPointHook();  // nothing registered: nothing happens
    EXPECT_TRUE(Hooks(port).empty());

    CCal4P portless(static_cast<CPort*>(nullptr), nullptr);
    EXPECT_EQ(nullptr, portless.RegisterPointHook(CalGetPointCallback));
}

TEST(CalMap, PollHandsUpTo32BytesToTheHooksOnTheCallingThread)
{
    CBeep::SetDevicePath("/nonexistent/console");
    InprocDaemon daemon;
    ASSERT_TRUE(daemon.ok());
    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();  // no receive thread: only the poll reads
    CCal4P screen(&port, nullptr);
    ASSERT_NE(nullptr, screen.RegisterPointHook(CalGetPointCallback));

    // Ten pen-down packets, 50 bytes: the first poll takes 32 of them, six
    // whole packets; the second the other 18, the rest of the seventh and
    // three more.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(5, daemon.InjectPoint(0x81, 1000, 2000));
    EXPECT_EQ(0, screen.PollPortEvent());
    EXPECT_EQ(6, screen.m_Progress.load());
    EXPECT_EQ(1, screen.m_Touching.load());
    EXPECT_EQ(0, screen.PollPortEvent());
    EXPECT_EQ(10, screen.m_Progress.load());
    EXPECT_EQ(0, screen.PollPortEvent());  // nothing left
    EXPECT_EQ(10, screen.m_Progress.load());

    screen.UnRegsterPointHook();
    // A screen on a given port never stops or closes it.
    EXPECT_EQ(0, screen.StopPortThread());
    CBeep::SetDevicePath(nullptr);
}

TEST(CalMap, StartValuesAndTargetRadiusByArea)
{
    CCal4P s(kNoPort, nullptr);
    EXPECT_EQ(0, s.m_OwnPort);
    EXPECT_STREQ("", s.m_PortName);
    EXPECT_EQ(4, s.m_TargetCount);
    EXPECT_EQ(50, s.m_SamplesWanted);
    EXPECT_EQ(25, s.m_SkipCount);
    EXPECT_EQ(1, s.m_Skipping);
    EXPECT_EQ(1, s.m_TimerTerminated.load());
    EXPECT_NE(nullptr, s.m_pBeep);

    struct Case {
        int mode, left, right, top, bottom, radius;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 24},        {1, 0, 0, 0, 0, 10},       {4, 0, 0, 0, 0, 10},
        {5, 0, 0, 0, 0, 12},        {8, 0, 0, 0, 0, 12},       {12, 0, 0, 0, 0, 7},
        {-1, 0, 0, 0, 0, 7},        {9, 0, 2047, 0, 2047, 24}, {9, 0, 0, 0, 0, 24},
        {9, 0, 2047, 0, 2046, 12},  {9, 100, 700, 0, 1800, 10}, {9, 0, 512, 0, 2047, 7},
        {9, 512, 1536, 512, 1536, 10}, {9, 1000, 500, 0, 2047, 7},
    };
    for (const Case& c : cases) {
        s.m_RectInfo = tagrectinfo{c.mode, 0, c.left, c.right, c.top, c.bottom};
        EXPECT_EQ(c.radius, s.ScaleSize()) << "mode " << c.mode << " l " << c.left << " r "
                                           << c.right << " t " << c.top << " b " << c.bottom;
    }
}

TEST(CalMap, CalibratedPositionsMapToWindowPixels)
{
    struct Case {
        int width, height;
        int low[2], high[2];  // pixels of 102 and 1945: x, then y
    };
    const Case cases[] = {
        {1024, 768, {51, 38}, {972, 729}},
        {1920, 1080, {95, 53}, {1823, 1025}},
        {800, 600, {39, 29}, {759, 569}},
    };
    CCal4P s(kNoPort, nullptr);
    for (const Case& c : cases) {
        s.m_Left = 0;
        s.m_Top = 0;
        s.m_Right = c.width;
        s.m_Bottom = c.height;
        EXPECT_EQ(c.low[0], s.MapX(102)) << c.width;
        EXPECT_EQ(c.low[1], s.MapY(102)) << c.height;
        EXPECT_EQ(c.high[0], s.MapX(1945)) << c.width;
        EXPECT_EQ(c.high[1], s.MapY(1945)) << c.height;
    }
}

TEST(CalMap, StandAloneFormsOwnThePortTheyCreate)
{
    // A name of 70 characters is cut to 63.
    const std::string longName(70, 'n');
    CCal4P byName(longName.c_str(), nullptr);
    EXPECT_EQ(1, byName.m_OwnPort);
    EXPECT_EQ(std::string(63, 'n'), byName.m_PortName);
    ASSERT_NE(nullptr, byName.m_pPort);
    EXPECT_EQ(std::string(63, 'n'), byName.m_pPort->m_PortName);

    CCal4P byDefault;
    EXPECT_EQ(1, byDefault.m_OwnPort);
    EXPECT_EQ(nullptr, byDefault.m_pPort);
    EXPECT_EQ(0, byDefault.StartPortThread());
    EXPECT_EQ(0, byDefault.PollPortEvent());
    byDefault.OpenPort();  // creates its own port (no FIFO descriptions)
    ASSERT_NE(nullptr, byDefault.m_pPort);
    EXPECT_EQ(nullptr, byDefault.m_pPort->m_pDaemon2UserFifo);
    EXPECT_EQ(0, byDefault.PollPortEvent());
    byDefault.ClosePort();
    // Both ports go with their screens (the leak checker of the sanitizer
    // build would report one that does not).
}

TEST(CalMap, NullPortRunSendsNothingAndLeavesTheOutcomeUnset)
{
    CCal4P s(kNoPort, nullptr);
    EXPECT_EQ(0, s.Run());
    EXPECT_EQ(0, s.m_Quit);
    EXPECT_EQ(0, s.m_Done.load());
    EXPECT_EQ(0, s.m_TimerRunning.load());
    EXPECT_EQ(nullptr, s.m_pDisplay);
}

}  // namespace
