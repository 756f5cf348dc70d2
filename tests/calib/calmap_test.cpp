// How a screen uses the port it is given: its point hook, and the stand-alone
// poll that hands what the daemon wrote to the hooks on the calling thread.
#include <gtest/gtest.h>

#include <vector>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "port/hook.h"
#include "tests/support/inproc_daemon.h"

namespace {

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

}  // namespace
