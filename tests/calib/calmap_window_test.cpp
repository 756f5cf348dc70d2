// The screen window against a real X server: where the window lies for each
// area mode, what the four-point picture looks like pixel by pixel, and how
// the event loop treats real key presses.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <memory>
#include <thread>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "tests/support/x_probe.h"
#include "tests/support/xvfb_server.h"

namespace {

CPort* const kNoPort = nullptr;

const unsigned long kBackground = 0x40C0C0;
const unsigned long kWhite = 0xFFFFFF;
const unsigned long kYellow = 0xFFFF00;
const unsigned long kRed = 0xFF0000;
const unsigned long kBlue = 0x0000FF;

struct AreaCase {
    tagrectinfo rect;
    int x, y, width, height;
    int fontHeight;  // 24 for "12x24", 13 for "fixed"
};

TEST(CalMapWindow, WindowCoversTheCalibrationAreaOfEveryMode)
{
    XvfbServer x(800, 600);
    ASSERT_TRUE(x.ok());
    XProbe probe(x.display());
    ASSERT_TRUE(probe.ok());
    const AreaCase cases[] = {
        {{0, 0, 0, 0, 0, 0}, 0, 0, 800, 600, 24},
        {{1, 0, 0, 0, 0, 0}, 400, 0, 400, 300, 13},
        {{2, 0, 0, 0, 0, 0}, 0, 0, 400, 300, 13},
        {{3, 0, 0, 0, 0, 0}, 0, 300, 400, 300, 13},
        {{4, 0, 0, 0, 0, 0}, 400, 300, 400, 300, 13},
        {{5, 0, 0, 0, 0, 0}, 0, 0, 800, 300, 13},
        {{6, 0, 0, 0, 0, 0}, 0, 300, 800, 300, 13},
        {{7, 0, 0, 0, 0, 0}, 400, 0, 400, 600, 13},
        {{8, 0, 0, 0, 0, 0}, 0, 0, 400, 600, 13},
        {{9, 0, 512, 1536, 512, 1536}, 200, 150, 400, 300, 13},
        // An all-zero custom rectangle becomes 0..2047: one pixel short.
        {{9, 0, 0, 0, 0, 0}, 0, 0, 799, 599, 13},
        // No positive size: an unknown mode or an inverted rectangle falls
        // back to the whole screen instead of a window X would refuse.
        {{12, 0, 0, 0, 0, 0}, 0, 0, 800, 600, 13},
        {{9, 0, 1500, 500, 0, 2047}, 0, 0, 800, 600, 13},
        // An area the screen cannot hold is cut to it: a rectangle 81 screens
        // wide (a window X would refuse), one reaching past the right and
        // bottom edges, one starting before the left and top edges.
        {{9, 0, 0, 167773, 0, 2047}, 0, 0, 800, 599, 13},
        {{9, 0, 1024, 4096, 1024, 4096}, 400, 300, 400, 300, 13},
        {{9, 0, -2048, 1024, -500, 1024}, 0, 0, 400, 300, 13},
        // One that does not meet the screen at all: the whole screen.
        {{9, 0, 4000, 5000, 0, 2047}, 0, 0, 800, 600, 13},
        {{9, 0, -3000, -1000, 0, 2047}, 0, 0, 800, 600, 13},
        {{9, 0, 0, 2047, 2048, 3000}, 0, 0, 800, 600, 13},
    };
    const int errorsBefore = CalMap::XErrorCount();
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.rect.m_Mode << " l " << c.rect.m_Left
                                        << " r " << c.rect.m_Right);
        CCal4P s(kNoPort, nullptr);
        s.m_RectInfo = c.rect;
        ASSERT_EQ(1, s.CreatWindow());
        Window w = probe.WaitForOverrideWindow(5000);
        ASSERT_NE(None, w);
        int gx = -1, gy = -1, gw = -1, gh = -1;
        ASSERT_TRUE(probe.Geometry(w, &gx, &gy, &gw, &gh));
        EXPECT_EQ(c.x, gx);
        EXPECT_EQ(c.y, gy);
        EXPECT_EQ(c.width, gw);
        EXPECT_EQ(c.height, gh);
        // From here on the area is window-relative.
        EXPECT_EQ(0, s.m_Left);
        EXPECT_EQ(0, s.m_Top);
        EXPECT_EQ(c.width, s.m_Right);
        EXPECT_EQ(c.height, s.m_Bottom);
        ASSERT_NE(nullptr, s.m_pFont);
        EXPECT_EQ(c.fontHeight, s.m_pFont->ascent + s.m_pFont->descent);
        // The screen holds the keyboard: nobody else can grab it.
        EXPECT_EQ(AlreadyGrabbed, XGrabKeyboard(probe.display(), DefaultRootWindow(probe.display()),
                                                False, GrabModeAsync, GrabModeAsync, CurrentTime));
        s.DestroyWindow();
        EXPECT_EQ(nullptr, s.m_pDisplay);
        EXPECT_TRUE(probe.WaitForNoOverrideWindow(5000));
    }
    // Now that the screens are gone the keyboard is free again.
    EXPECT_EQ(GrabSuccess, XGrabKeyboard(probe.display(), DefaultRootWindow(probe.display()), False,
                                         GrabModeAsync, GrabModeAsync, CurrentTime));
    XUngrabKeyboard(probe.display(), CurrentTime);
    EXPECT_EQ(errorsBefore, CalMap::XErrorCount());
}

TEST(CalMapWindow, OddScreenSizeTruncatesTheHalves)
{
    XvfbServer x(683, 385);
    ASSERT_TRUE(x.ok());
    XProbe probe(x.display());
    CCal4P s(kNoPort, nullptr);
    s.m_RectInfo.m_Mode = 3;  // lower-left quarter
    ASSERT_EQ(1, s.CreatWindow());
    Window w = probe.WaitForOverrideWindow(5000);
    int gx, gy, gw, gh;
    ASSERT_TRUE(probe.Geometry(w, &gx, &gy, &gw, &gh));
    EXPECT_EQ(0, gx);
    EXPECT_EQ(192, gy);
    EXPECT_EQ(341, gw);
    EXPECT_EQ(193, gh);
    s.DestroyWindow();
}

TEST(CalMapWindow, ScreenNumberTheDisplayLacksFallsBackToTheDefaultScreen)
{
    XvfbServer x(640, 480);
    ASSERT_TRUE(x.ok());
    XProbe probe(x.display());
    CCal4P s(kNoPort, nullptr);
    s.m_ScreenNo = 3;  // Xvfb here has screen 0 only
    ASSERT_EQ(1, s.CreatWindow());
    EXPECT_EQ(0, s.m_ScreenNo);
    Window w = probe.WaitForOverrideWindow(5000);
    int gx, gy, gw, gh;
    ASSERT_TRUE(probe.Geometry(w, &gx, &gy, &gw, &gh));
    EXPECT_EQ(640, gw);
    EXPECT_EQ(480, gh);
    s.DestroyWindow();
}

// A four-point screen with its window up on an Xvfb of the test's own; with a
// port of the given name, or with none.
class OpenScreen : public ::testing::Test {
protected:
    OpenScreen(int width, int height, const char* portName)
        : m_X(width, height), m_Probe(m_X.display()), m_Port(portName ? new CPort(portName) : nullptr),
          m_Screen(m_Port.get(), nullptr)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_X.ok());
        ASSERT_TRUE(m_Probe.ok());
        ASSERT_EQ(1, m_Screen.CreatWindow());
        ASSERT_NE(None, m_Probe.WaitForOverrideWindow(5000));
    }
    void TearDown() override { m_Screen.DestroyWindow(); }

    XvfbServer m_X;
    XProbe m_Probe;
    std::unique_ptr<CPort> m_Port;
    CCal4P m_Screen;
};

// The window of a screen without a port on a 640 x 480 screen.
class CalMapWindowUp : public OpenScreen {
protected:
    CalMapWindowUp() : OpenScreen(640, 480, nullptr) {}
};

TEST_F(CalMapWindowUp, XErrorIsRecordedAndTheProcessGoesOn)
{
    const int before = CalMap::XErrorCount();
    // A font the server never handed out: BadFont, which Xlib's default
    // handler would answer by ending the process.
    XSetFont(m_Screen.m_pDisplay, m_Screen.m_GC, 0x1FFFFFFF);
    XSync(m_Screen.m_pDisplay, False);
    EXPECT_EQ(before + 1, CalMap::XErrorCount());
    EXPECT_EQ(BadFont, CalMap::LastXErrorCode());
    // The screen still draws.
    EXPECT_EQ(1, m_Screen.DrawCross(100, 100, 10, m_Screen.m_Color[CALCOLOR_WHITE], 2));
}

TEST(CalMapWindow, DisplayThatCannotBeOpenedBuildsNothing)
{
    CCal4P s(kNoPort, ":9999");
    EXPECT_EQ(0, s.CreatWindow());
    EXPECT_EQ(nullptr, s.m_pDisplay);
    // Nothing to draw on and nothing to tear down.
    EXPECT_EQ(0, s.OnDraw());
    EXPECT_EQ(0, s.DrawCross(10, 10, 5, 0, 1));
    EXPECT_EQ(0, s.SendExposeEvent());
    EXPECT_EQ(0, s.DestroyWindow());
}

TEST_F(CalMapWindowUp, ColoursAreAllocatedInTheirOrder)
{
    // Xvfb's 24-bit TrueColor visual: the pixel value is the colour itself.
    const unsigned long expected[CALCOLOR_COUNT] = {0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF00,
                                                    0x00FF00, 0x0000FF, 0x40C0C0};
    for (int i = 0; i < CALCOLOR_COUNT; ++i)
        EXPECT_EQ(expected[i], m_Screen.m_Color[i] & 0xFFFFFF) << "colour " << i;
}

// The cross's colour and line attributes stay in the graphics context: the
// countdown bar drawn after it sets no width of its own.
TEST_F(CalMapWindowUp, CrossLeavesItsColourAndLineWidthInTheGraphicsContext)
{
    XGCValues v;
    ASSERT_TRUE(XGetGCValues(m_Screen.m_pDisplay, m_Screen.m_GC, GCLineWidth | GCCapStyle | GCJoinStyle, &v));
    EXPECT_EQ(5, v.line_width);  // the graphics context starts at width 5
    struct Case {
        int width;
        int colour;
    };
    for (const Case& c : {Case{3, CALCOLOR_YELLOW}, Case{1, CALCOLOR_WHITE}, Case{2, CALCOLOR_RED}}) {
        ASSERT_EQ(1, m_Screen.DrawCross(100, 100, 10, m_Screen.m_Color[c.colour], c.width));
        ASSERT_TRUE(XGetGCValues(m_Screen.m_pDisplay, m_Screen.m_GC,
                                 GCForeground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle, &v));
        EXPECT_EQ(c.width, v.line_width);
        EXPECT_EQ(m_Screen.m_Color[c.colour], v.foreground);
        EXPECT_EQ(LineSolid, v.line_style);
        EXPECT_EQ(CapRound, v.cap_style);
        EXPECT_EQ(JoinRound, v.join_style);
    }
}

// The two synthetic events as the screen's own connection receives them.
TEST_F(CalMapWindowUp, SyntheticEventsComeBackToTheScreensOwnConnection)
{
    XSync(m_Screen.m_pDisplay, False);
    while (XPending(m_Screen.m_pDisplay)) {  // the real Expose of the mapping
        XEvent e;
        XNextEvent(m_Screen.m_pDisplay, &e);
    }
    ASSERT_NE(0, m_Screen.SendQuitEvent());
    ASSERT_NE(0, m_Screen.SendExposeEvent());
    XFlush(m_Screen.m_pDisplay);

    XEvent key;
    XNextEvent(m_Screen.m_pDisplay, &key);
    ASSERT_EQ(KeyPress, key.type);
    EXPECT_TRUE(key.xkey.send_event);
    EXPECT_EQ(m_Screen.m_Window, key.xkey.window);
    EXPECT_EQ(81u, key.xkey.keycode);
    EXPECT_EQ(0u, key.xkey.state);
    EXPECT_EQ(1, key.xkey.x);
    EXPECT_EQ(1, key.xkey.y);
    EXPECT_EQ(1, key.xkey.x_root);
    EXPECT_EQ(1, key.xkey.y_root);
    EXPECT_TRUE(key.xkey.same_screen);

    XEvent expose;
    XNextEvent(m_Screen.m_pDisplay, &expose);
    ASSERT_EQ(Expose, expose.type);
    EXPECT_TRUE(expose.xexpose.send_event);
    EXPECT_EQ(m_Screen.m_Window, expose.xexpose.window);
    EXPECT_EQ(0, expose.xexpose.count);
}

class CalMapWindowPicture : public OpenScreen {
protected:
    CalMapWindowPicture() : OpenScreen(800, 600, nullptr) {}

    // Redraws and waits until the pixel has the expected colour.
    bool Shows(int x, int y, unsigned long rgb)
    {
        m_Screen.OnDraw();
        return m_Probe.WaitForPixel(x, y, rgb, 3000);
    }
};

// On 800 x 600 the grid lies at x 39 and 759, y 29 and 569; target 0 is
// centred at (39, 569), target 1 at (759, 569). Radius 24, cross width 5.
// (56, 552) lies on target 0's circle, away from the grid and the arms.
TEST_F(CalMapWindowPicture, CurrentTargetBlinksWithTheIdleSeconds)
{
    struct Case {
        int idle;
        unsigned long colour;
    };
    for (const Case& c : {Case{7, kYellow}, Case{8, kWhite}, Case{0, kWhite}}) {
        m_Screen.m_IdleSeconds.store(c.idle);
        EXPECT_TRUE(Shows(56, 552, c.colour)) << "idle " << c.idle << " pixel 0x" << std::hex
                                              << m_Probe.Pixel(56, 552);
    }
    // Inside the circle, off the arms: background; target 1 is not drawn.
    EXPECT_EQ(kBackground, m_Probe.Pixel(47, 561));
    EXPECT_EQ(kBackground, m_Probe.Pixel(776, 552));
    // The grid: white lines at x 39 (away from the target) and y 29.
    EXPECT_EQ(kWhite, m_Probe.Pixel(39, 300));
    EXPECT_EQ(kWhite, m_Probe.Pixel(400, 29));
}

TEST_F(CalMapWindowPicture, NextTargetFollowsTheCapturedOnes)
{
    m_Screen.m_CurrentTarget.store(1);
    EXPECT_TRUE(Shows(776, 552, kWhite));  // target 1's circle
    EXPECT_EQ(kBackground, m_Probe.Pixel(56, 552));
    m_Screen.m_CurrentTarget.store(4);
    EXPECT_TRUE(Shows(776, 552, kBackground));  // after the last: grid only
    EXPECT_EQ(kBackground, m_Probe.Pixel(56, 552));
    EXPECT_EQ(kWhite, m_Probe.Pixel(39, 300));
}

TEST_F(CalMapWindowPicture, ProgressPieGrowsCounterClockwiseFromTwelve)
{
    m_Screen.m_Touching.store(1);
    // Step 37: (38 * 360 / 75) = 182 degrees from 12 o'clock, the left half.
    m_Screen.m_Progress.store(37);
    EXPECT_TRUE(Shows(29, 561, kBlue));
    EXPECT_EQ(kBackground, m_Probe.Pixel(49, 561));
    // Step 74: the full disc with its white centre.
    m_Screen.m_Progress.store(74);
    EXPECT_TRUE(Shows(49, 561, kBlue));
    EXPECT_EQ(kWhite, m_Probe.Pixel(40, 568));
    // Captured (76): no pie at all.
    m_Screen.m_Progress.store(76);
    EXPECT_TRUE(Shows(49, 561, kBackground));
    EXPECT_EQ(kBackground, m_Probe.Pixel(29, 561));
}

TEST_F(CalMapWindowPicture, CountdownBarShrinksWithIdleSeconds)
{
    // 15 idle seconds on an 800-pixel row: background up to 400, red after.
    m_Screen.m_IdleSeconds.store(15);
    EXPECT_TRUE(Shows(600, 599, kRed));
    EXPECT_EQ(kBackground, m_Probe.Pixel(200, 599));
    m_Screen.m_IdleSeconds.store(0);
    EXPECT_TRUE(Shows(200, 599, kRed));
    m_Screen.m_IdleSeconds.store(30);
    EXPECT_TRUE(Shows(600, 599, kBackground));
}

TEST(CalMapWindowPictureWithoutTimer, TargetStaysWhiteAndNoCountdownBar)
{
    XvfbServer x(800, 600);
    ASSERT_TRUE(x.ok());
    XProbe probe(x.display());
    CPort port("no-timer");
    port.m_DisableSessionTimer = 1;
    CCal4P s(&port, nullptr);
    ASSERT_EQ(1, s.CreatWindow());
    s.m_IdleSeconds.store(7);
    s.OnDraw();
    EXPECT_TRUE(probe.WaitForPixel(56, 552, kWhite, 3000)) << std::hex << probe.Pixel(56, 552);
    EXPECT_EQ(kBackground, probe.Pixel(600, 599));
    EXPECT_EQ(kBackground, probe.Pixel(200, 599));
    s.DestroyWindow();
}

// The event loop on the main thread, keys pressed from outside through XTest.
class CalMapWindowKeys : public OpenScreen {
protected:
    CalMapWindowKeys() : OpenScreen(640, 480, "loop-test") {}  // the loop runs only on a screen with a port
};

TEST_F(CalMapWindowKeys, OtherKeysAreIgnoredAndEscapeCancels)
{
    m_Screen.m_Done.store(1);  // even after every target: Escape clears it
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedBeforeEscape{false};
    std::thread keys([&] {
        SleepMs(200);
        m_Probe.PressKey(XK_Return);
        m_Probe.PressKey(XK_space);
        m_Probe.PressKey(XK_a);
        // A lone release of Escape is no press.
        m_Probe.ReleaseKeycode(XKeysymToKeycode(m_Probe.display(), XK_Escape));
        // Clicks and motion over the window: touches come from the port only.
        m_Probe.Click(100, 100);
        m_Probe.Click(320, 240);
        SleepMs(500);
        returnedBeforeEscape = returned.load();
        m_Probe.PressKey(XK_Escape);
    });
    m_Screen.EventMessageLoop();
    returned = true;
    keys.join();
    EXPECT_FALSE(returnedBeforeEscape.load());
    EXPECT_EQ(1, m_Screen.m_Quit);
    EXPECT_EQ(0, m_Screen.m_Done.load());
    EXPECT_EQ(0, m_Screen.m_CurrentTarget.load());
    EXPECT_EQ(0, m_Screen.m_Touching.load());
}

TEST_F(CalMapWindowKeys, RealKeyWithTheFinishKeycodeFinishesAndKeepsDone)
{
    m_Screen.m_Done.store(1);
    std::thread keys([&] {
        SleepMs(200);
        m_Probe.PressKeycode(CAL_FINISH_KEYCODE);
        m_Probe.ReleaseKeycode(CAL_FINISH_KEYCODE);
    });
    m_Screen.EventMessageLoop();
    keys.join();
    EXPECT_EQ(1, m_Screen.m_Quit);
    EXPECT_EQ(1, m_Screen.m_Done.load());
}

TEST_F(CalMapWindowKeys, SyntheticFinishFromAnotherThreadEndsTheLoop)
{
    std::thread other([&] {
        SleepMs(200);
        m_Screen.SendExposeEvent();
        m_Screen.SendQuitEvent();
        XFlush(m_Screen.m_pDisplay);
    });
    m_Screen.EventMessageLoop();
    other.join();
    EXPECT_EQ(1, m_Screen.m_Quit);
    EXPECT_EQ(0, m_Screen.m_Done.load());
}

}  // namespace
