// gtest before Xlib: Xlib defines macros (None, Bool, Status) that clash with it.
#include <gtest/gtest.h>

#include "support/xvfb_server.h"

#include <X11/Xlib.h>

TEST(XvfbServer, StartsAServerOfItsOwnAndStopsIt) {
    std::string name;
    {
        XvfbServer x(640, 480);
        ASSERT_TRUE(x.ok());
        name = x.display();
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(DisplayWidth(d, 0), 640);
        EXPECT_EQ(DisplayHeight(d, 0), 480);
        XCloseDisplay(d);
    }
    EXPECT_EQ(XOpenDisplay(name.c_str()), nullptr);
}
