// The X server check made before the toolkit starts: which display the
// toolkit would use, whether it uses X at all, and the message naming it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/display_check.h"
#include "tests/support/xvfb_server.h"

namespace {

// Keeps the strings alive in words so that argv can point into them. argv ends with a null entry,
// as a C main receives it, and argc counts only the words, not that terminator.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w))
    {
        // Pointers are taken from the member after the move into it, so they point at the strings
        // that Args keeps.
        for (std::string& s : words)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

TEST(DisplayCheck, TheToolkitsDisplayAndPlatformOptionsAreFound)
{
    // Each case gives the argument list, the display name the toolkit would take (null when none
    // is named) and whether X11 is in use.
    struct Case {
        std::vector<std::string> args;
        const char* display;  // null: none given
        bool x11;
    } cases[] = {
        {{"MorvikCalib"}, nullptr, true},
        {{"MorvikCalib", "-display", ":5"}, ":5", true},
        {{"MorvikCalib", "--display", "host:1.0"}, "host:1.0", true},
        {{"MorvikCalib", "-style", "fusion", "-display", ":7"}, ":7", true},
        {{"MorvikCalib", "-display"}, nullptr, true},  // no value: the toolkit's business
        {{"MorvikCalib", "display", ":5"}, nullptr, true},
        {{"MorvikCalib", "-platform", "offscreen"}, nullptr, false},
        {{"MorvikCalib", "-platform", "xcb"}, nullptr, true},
    };
    // The variable is cleared first so that only the arguments decide the platform in the table;
    // the environment's effect is tested separately below.
    unsetenv("QT_QPA_PLATFORM");
    for (Case& c : cases) {
        Args a(c.args);
        // Each case is traced by its first option, or by "no options" for the bare program name.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "no options");
        const char* display = ToolkitDisplayName(a.argc(), a.argv.data());
        if (c.display)
            EXPECT_STREQ(display, c.display);
        else
            EXPECT_EQ(display, nullptr);
        EXPECT_EQ(ToolkitUsesX11(a.argc(), a.argv.data()), c.x11);
    }

    // With no platform option, QT_QPA_PLATFORM alone decides: offscreen means no X11, and xcb
    // means X11.
    Args plain({"MorvikCalib"});
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_FALSE(ToolkitUsesX11(plain.argc(), plain.argv.data()));
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    EXPECT_TRUE(ToolkitUsesX11(plain.argc(), plain.argv.data()));
    // Left unset again so that later tests in the process start from the state the table assumed.
    unsetenv("QT_QPA_PLATFORM");
}

TEST(DisplayCheck, AnUnreachableServerIsNamed)
{
    // Picks the first display number from 700 to 799 that has no socket under /tmp/.X11-unix. For
    // example, if X700 is absent, dead becomes ":700".
    std::string dead;
    for (int n = 700; n < 800 && dead.empty(); ++n) {
        struct stat st;
        if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
            dead = ":" + std::to_string(n);
    }
    // If every number in the range had a socket, there would be no unreachable display to test
    // with.
    ASSERT_FALSE(dead.empty());

    std::string message;
    // A failed connection returns 0 and fills message with the program name as it was passed,
    // followed by the display that was tried.
    EXPECT_EQ(CheckXDisplay("./MorvikCalib", dead.c_str(), &message), 0);
    EXPECT_EQ(message, "./MorvikCalib: cannot connect to X server " + dead);

    // No name given: DISPLAY is the one tried, and the one named.
    setenv("DISPLAY", dead.c_str(), 1);
    message.clear();
    EXPECT_EQ(CheckXDisplay("MorvikCalib", nullptr, &message), 0);
    EXPECT_EQ(message, "MorvikCalib: cannot connect to X server " + dead);

    // Neither a name nor DISPLAY: the message says what is missing instead
    // of naming an empty display.
    for (const char* display : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(display ? "DISPLAY empty" : "DISPLAY unset");
        // An empty DISPLAY must give the same message as an unset one.
        if (display)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        message.clear();
        EXPECT_EQ(CheckXDisplay("MorvikCalib", nullptr, &message), 0);
        EXPECT_EQ(message, "MorvikCalib: cannot connect to X server (DISPLAY is not set)");
    }
    setenv("DISPLAY", dead.c_str(), 1);

    XvfbServer x;
    ASSERT_TRUE(x.ok());
    message.clear();
    EXPECT_EQ(CheckXDisplay("MorvikCalib", nullptr, &message), 1);
    EXPECT_EQ(CheckXDisplay("MorvikCalib", x.display().c_str(), &message), 1);
    // A successful check returns 1 and leaves message untouched. Here message stays empty through
    // both checks: the one with the default display and the one that names the server.
    EXPECT_TRUE(message.empty());
}

}  // namespace
