// The window questions of the tests against a real X server: right answers
// about a live window, "not there" about one destroyed after the tree walk
// listed it, and a probe that keeps looking while windows come and go.
#include <gtest/gtest.h>

#include "tests/support/wait_until.h"
#include "tests/support/x_probe.h"
#include "tests/support/x_windows.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int g_XlibErrors = 0;

int CountXlibError(Display*, XErrorEvent*)
{
    ++g_XlibErrors;
    return 0;
}

bool Has(const std::vector<uint32_t>& list, Window w)
{
    return std::find(list.begin(), list.end(), static_cast<uint32_t>(w)) != list.end();
}

// A mapped override-redirect top-level window, made over an Xlib connection
// of its own (the program under test, as far as the questions can tell).
Window MakeScreenWindow(Display* d, int x, int y, int width, int height)
{
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect, &attributes);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

class XWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_X.ok());
        m_Owner = XOpenDisplay(m_X.display().c_str());
        ASSERT_NE(m_Owner, nullptr);
    }
    void TearDown() override
    {
        if (m_Owner)
            XCloseDisplay(m_Owner);
    }

    XvfbServer m_X{640, 480};
    Display* m_Owner = nullptr;
};

TEST_F(XWindowsTest, AnswersAboutALiveWindow)
{
    Window w = MakeScreenWindow(m_Owner, 30, 40, 200, 100);
    Atom types[2] = {XInternAtom(m_Owner, "_NET_WM_WINDOW_TYPE_SPLASH", False),
                     XInternAtom(m_Owner, "_NET_WM_WINDOW_TYPE_NORMAL", False)};
    XChangeProperty(m_Owner, w, XInternAtom(m_Owner, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(types), 2);
    XSync(m_Owner, False);

    XWindows windows(m_X.display());
    ASSERT_TRUE(windows.ok());
    EXPECT_EQ(windows.Root(), static_cast<uint32_t>(DefaultRootWindow(m_Owner)));
    EXPECT_TRUE(Has(windows.Children(windows.Root()), w));

    XWindows::Attributes attributes;
    ASSERT_TRUE(windows.GetAttributes(static_cast<uint32_t>(w), &attributes));
    EXPECT_TRUE(attributes.m_OverrideRedirect);
    EXPECT_TRUE(attributes.m_Viewable);

    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(windows.Geometry(static_cast<uint32_t>(w), &x, &y, &width, &height));
    EXPECT_EQ(30, x);
    EXPECT_EQ(40, y);
    EXPECT_EQ(200, width);
    EXPECT_EQ(100, height);

    std::vector<uint32_t> atoms;
    ASSERT_TRUE(windows.Property32(static_cast<uint32_t>(w), "_NET_WM_WINDOW_TYPE", XA_ATOM, 64, &atoms));
    ASSERT_EQ(2u, atoms.size());
    EXPECT_EQ("_NET_WM_WINDOW_TYPE_SPLASH", windows.AtomName(atoms[0]));
    EXPECT_EQ("_NET_WM_WINDOW_TYPE_NORMAL", windows.AtomName(atoms[1]));
    // Another type, or a property the window does not have: nothing.
    EXPECT_FALSE(windows.Property32(static_cast<uint32_t>(w), "_NET_WM_WINDOW_TYPE", XA_CARDINAL, 64, &atoms));
    EXPECT_TRUE(atoms.empty());
    EXPECT_FALSE(windows.Property32(static_cast<uint32_t>(w), "_NET_WM_ICON", XA_CARDINAL, 64, &atoms));

    // The close request reaches the window's owner as a window manager's would.
    ASSERT_TRUE(windows.RequestClose(static_cast<uint32_t>(w)));
    XEvent event;
    std::memset(&event, 0, sizeof event);
    ASSERT_TRUE(WaitUntil(
        [&] {
            XSync(m_Owner, False);
            return XCheckTypedWindowEvent(m_Owner, w, ClientMessage, &event) == True;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(w, event.xclient.window);
    EXPECT_EQ(XInternAtom(m_Owner, "WM_PROTOCOLS", False), event.xclient.message_type);
    EXPECT_EQ(32, event.xclient.format);
    EXPECT_EQ(static_cast<long>(XInternAtom(m_Owner, "WM_DELETE_WINDOW", False)), event.xclient.data.l[0]);

    ASSERT_TRUE(windows.Focus(static_cast<uint32_t>(w)));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_Owner, &focus, &revert);
    EXPECT_EQ(w, focus);
}

// The race of the end of a screen run: the window is listed by the walk and
// destroyed before the next question. Each question answers "not there",
// without a word to any Xlib error handler of the process, and the
// connection goes on answering.
TEST_F(XWindowsTest, AWindowDestroyedAfterTheWalkIsNotThere)
{
    XSetErrorHandler(CountXlibError);
    Window w = MakeScreenWindow(m_Owner, 0, 0, 640, 480);
    XChangeProperty(m_Owner, w, XInternAtom(m_Owner, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&w), 1);
    XWindows windows(m_X.display());
    ASSERT_TRUE(windows.ok());
    const std::vector<uint32_t> listed = windows.Children(windows.Root());
    ASSERT_TRUE(Has(listed, w));

    XDestroyWindow(m_Owner, w);
    XSync(m_Owner, False);

    const uint32_t gone = static_cast<uint32_t>(w);
    XWindows::Attributes attributes;
    EXPECT_FALSE(windows.GetAttributes(gone, &attributes));
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_FALSE(windows.Geometry(gone, &x, &y, &width, &height));
    std::vector<uint32_t> values{1, 2, 3};
    EXPECT_FALSE(windows.Property32(gone, "_NET_WM_WINDOW_TYPE", XA_ATOM, 64, &values));
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(windows.Children(gone, &values));
    EXPECT_FALSE(windows.RequestClose(gone));
    EXPECT_FALSE(windows.Focus(gone));

    EXPECT_TRUE(windows.ok());
    EXPECT_TRUE(windows.Sync());
    EXPECT_FALSE(Has(windows.Children(windows.Root()), w));
    XSync(m_Owner, False);
    EXPECT_EQ(0, g_XlibErrors);
    XSetErrorHandler(nullptr);
}

TEST(XWindows, NoServerNoAnswers)
{
    XWindows windows(":797");
    EXPECT_FALSE(windows.ok());
    EXPECT_TRUE(windows.Children(windows.Root()).empty());
    XWindows::Attributes attributes;
    EXPECT_FALSE(windows.GetAttributes(1, &attributes));
    EXPECT_EQ(0u, windows.Atom("WM_PROTOCOLS"));
    EXPECT_FALSE(windows.Sync());
}

// Screens that come and go as fast as the server allows while the probe
// looks for them, as at the end of every screen run: the probe finds some,
// answers about each as it can, and the test process lives on.
TEST_F(XWindowsTest, ProbeLooksOnWhileWindowsComeAndGo)
{
    XProbe probe(m_X.display());
    ASSERT_TRUE(probe.ok());
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::thread churn([this, &stop, &made] {
        while (!stop) {
            Window w = MakeScreenWindow(m_Owner, 10, 20, 300, 200);
            XDestroyWindow(m_Owner, w);
            XSync(m_Owner, False);
            ++made;
        }
    });
    int found = 0, measured = 0;
    for (int i = 0; i < 3000 && (found < 50 || made < 500); ++i) {
        Window w = probe.WaitForOverrideWindow(0);
        if (w == None)
            continue;
        ++found;
        int x = 0, y = 0, width = 0, height = 0;
        if (probe.Geometry(w, &x, &y, &width, &height)) {
            ++measured;
            EXPECT_EQ(300, width);
            EXPECT_EQ(200, height);
        }
        probe.Focus(w);
        probe.RequestClose(w);
    }
    stop = true;
    churn.join();
    EXPECT_GT(made.load(), 0);
    EXPECT_GT(found, 0) << "the probe never saw one of " << made.load() << " windows";
    EXPECT_LE(measured, found);
    EXPECT_TRUE(probe.WaitForNoOverrideWindow(5000));
}

}  // namespace
