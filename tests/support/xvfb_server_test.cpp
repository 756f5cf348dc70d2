// gtest before Xlib: Xlib defines macros (None, Bool, Status) that clash with it.
#include <gtest/gtest.h>

#include "tests/support/x_windows.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

TEST(XvfbServer, StartsAServerOfItsOwnAndStopsIt) {
    setenv("DISPLAY", ":796", 1);
    pid_t pid = -1;
    // A connection made while the server runs. Its display number may be
    // taken by another test's server as soon as this one has stopped, so the
    // end is seen on this connection and on the process, not by trying the
    // number again.
    std::unique_ptr<XWindows> watcher;
    {
        XvfbServer x(640, 480);
        ASSERT_TRUE(x.ok());
        pid = x.pid();
        Display* d = XOpenDisplay(nullptr);  // DISPLAY names the new server
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(DisplayWidth(d, 0), 640);
        EXPECT_EQ(DisplayHeight(d, 0), 480);
        XCloseDisplay(d);
        watcher.reset(new XWindows(x.display()));
        ASSERT_TRUE(watcher->Sync());
    }
    EXPECT_STREQ(":796", std::getenv("DISPLAY"));
    EXPECT_FALSE(watcher->Sync());
    EXPECT_FALSE(watcher->ok());
    // Stopped and waited for: no such process is left.
    EXPECT_EQ(-1, kill(pid, 0));
    EXPECT_EQ(ESRCH, errno);
}
