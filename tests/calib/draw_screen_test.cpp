// The draw test, run end to end on Xvfb against the daemon stand-in: strokes
// per contact, the two hot cells, the two-finger rectangle, the hint texts and
// the report-format words. Positions are sent in the calibrated space and
// chosen so that they land on whole pixels of a 1024 x 768 screen
// (x = X / 2, y = 3 Y / 8).
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "calib/draw_screen.h"
#include "tests/support/screen_run.h"

namespace {

const int W = 1024;
const int H = 768;

// The calibrated position of a whole pixel (y a multiple of 3).
uint16_t CalX(int px) { return static_cast<uint16_t>(px * 2048 / W); }
uint16_t CalY(int py) { return static_cast<uint16_t>(py * 2048 / H); }

void Report(ScreenRun& rig, uint8_t status, int px, int py)
{
    ASSERT_TRUE(rig.Report(status, CalX(px), CalY(py)));
}

// A stroke: down at each point in turn, then up at the last one.
void Stroke(ScreenRun& rig, int contact, const std::vector<std::pair<int, int>>& downs, int upX, int upY)
{
    for (const auto& p : downs)
        Report(rig, PenDown(contact), p.first, p.second);
    Report(rig, PenUp(contact), upX, upY);
}

const uint32_t RunFormats[] = {0x80000003u, 0x80000003u, 0xC0000000u, 0u};

// Nothing but the report-format words, the screen number and the area.
void ExpectNothingWritten(ScreenRun& rig)
{
    EXPECT_EQ(std::vector<uint32_t>(RunFormats, RunFormats + 4), rig.Daemon().BranchHistory());
    std::vector<std::pair<int, int>> got;
    for (const auto& r : rig.Daemon().Requests())
        got.push_back({r.cmd, r.sub});
    std::vector<std::pair<int, int>> want = {{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F},
                                             {0x00, 0x3D}, {0x00, 0x3D}, {0x00, 0x3D}};
    EXPECT_EQ(want, got);
    EXPECT_EQ(0, rig.Daemon().SyncCount());
}

// The test ended: quit, not done, and nothing written.
void ExpectQuitWritingNothing(ScreenRun& rig, CDrawTest& screen)
{
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    ExpectNothingWritten(rig);
}

// Ends the test with Escape; true when its run returned.
bool EscapeEnds(ScreenRun& rig)
{
    rig.Probe().PressKey(XK_Escape);
    return rig.Finish(20000);
}

struct ContactCase {
    int contact;
    unsigned long rgb;
};

// Each of the five contacts: a black cross where it touches down, segments
// of its colour while it moves, a red cross where it is lifted and a thin
// closing segment. Leaves a screenshot with the strokes in the build tree.
TEST(DrawScreen, StrokesPerContactInTheirColours)
{
    const ContactCase cases[] = {
        {0, RGB_YELLOW}, {1, RGB_RED}, {2, RGB_BLACK}, {3, RGB_GREEN}, {4, RGB_BLUE}};
    InprocDaemon daemon;
    ScreenRun rig(W, H, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CDrawTest& screen = *rig.Make<CDrawTest>();
    ASSERT_TRUE(rig.Start(&screen));

    for (const ContactCase& c : cases) {
        // Rows between grid lines (every 96 pixels).
        const int y = 120 + 60 * c.contact;
        Stroke(rig, c.contact, {{300, y}, {350, y}, {400, y}, {450, y}}, 500, y);
        ASSERT_TRUE(rig.WaitFor(500, y - 3, RGB_RED)) << "end cross of contact " << c.contact;
        EXPECT_EQ(RGB_BLACK, rig.Probe().Pixel(300, y - 3)) << "start cross of contact " << c.contact;
        EXPECT_EQ(RGB_BLACK, rig.Probe().Pixel(300, y + 3)) << "start cross of contact " << c.contact;
        EXPECT_EQ(c.rgb, rig.Probe().Pixel(375, y)) << "segment of contact " << c.contact;
        EXPECT_EQ(c.rgb, rig.Probe().Pixel(425, y)) << "segment of contact " << c.contact;
        // A segment two pixels wide covers the rows y - 1 and y; the closing
        // segment, drawn with the cross's width 1, only row y.
        EXPECT_EQ(c.rgb, rig.Probe().Pixel(425, y - 1)) << "segment width of contact " << c.contact;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(425, y + 1)) << "segment width of contact " << c.contact;
        EXPECT_EQ(c.rgb, rig.Probe().Pixel(475, y)) << "closing segment of contact " << c.contact;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(475, y - 1)) << "closing segment of contact " << c.contact;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(475, y + 1)) << "closing segment of contact " << c.contact;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(375, y - 6)) << "beside contact " << c.contact;
    }
    // The five strokes stay: each draws over its own part of the window.
    EXPECT_EQ(RGB_YELLOW, rig.Probe().Pixel(375, 120));
    EXPECT_EQ(RGB_GREEN, rig.Probe().Pixel(375, 300));

    // Contacts 5 to 29 draw nothing; contact 0 after them shows they were
    // all handled.
    for (int contact : {5, 17, 29})
        Stroke(rig, contact, {{600, 450}, {700, 450}}, 700, 450);
    // An up report of a contact that is not down (contact 2 was lifted
    // above) draws no end cross and no segment.
    Report(rig, PenUp(2), 800, 420);
    Stroke(rig, 0, {{600, 510}, {700, 510}}, 700, 510);
    ASSERT_TRUE(rig.WaitFor(700, 507, RGB_RED));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(600, 447));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(650, 450));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(700, 447));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(800, 417)) << "no end cross of an inactive contact";
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(625, 330)) << "no segment of an inactive contact";

    // One stroke still down for the picture.
    Report(rig, PenDown(1), 600, 660);
    Report(rig, PenDown(1), 700, 690);
    ASSERT_TRUE(rig.WaitFor(650, 675, RGB_RED));
    EXPECT_TRUE(rig.m_X.screenshot(ScreenshotDir() + "/draw_test_strokes.png"));

    ASSERT_TRUE(EscapeEnds(rig));
    ExpectQuitWritingNothing(rig, screen);
}

// Clear wipes the strokes and the test goes on; a stroke that only passes
// through a hot cell does nothing; Escape then ends the test.
TEST(DrawScreen, ClearWipesAndOnlyTheLiftCounts)
{
    InprocDaemon daemon;
    ScreenRun rig(W, H, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CDrawTest& screen = *rig.Make<CDrawTest>();
    ASSERT_TRUE(rig.Start(&screen));
    // The hot cells are filled blue: Clear at 128 < x < 256, Quit at
    // 768 < x < 896, both 576 < y < 672.
    ASSERT_TRUE(rig.WaitFor(140, 590, RGB_BLUE));
    EXPECT_EQ(RGB_BLUE, rig.Probe().Pixel(880, 660));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(300, 590));

    // Through Quit and Clear, lifted elsewhere: the stroke stays, the test runs.
    Stroke(rig, 3, {{830, 600}, {200, 600}, {200, 450}}, 300, 450);
    ASSERT_TRUE(rig.WaitFor(300, 447, RGB_RED));
    EXPECT_EQ(RGB_GREEN, rig.Probe().Pixel(500, 600));
    EXPECT_FALSE(rig.Finished());

    // Lifted inside Clear: every stroke goes, the cells stay.
    Stroke(rig, 0, {{300, 150}, {400, 150}}, 200, 600);
    ASSERT_TRUE(rig.WaitFor(500, 600, RGB_BACKGROUND));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(350, 150));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(300, 447));
    EXPECT_EQ(RGB_BLUE, rig.Probe().Pixel(140, 590));

    // The test goes on.
    Stroke(rig, 4, {{300, 240}, {400, 240}}, 450, 240);
    ASSERT_TRUE(rig.WaitFor(350, 240, RGB_BLUE));
    EXPECT_FALSE(rig.Finished());

    ASSERT_TRUE(EscapeEnds(rig));
    ExpectQuitWritingNothing(rig, screen);
}

// Lifting a contact inside Quit ends the test by itself: m_Quit 1, m_Done 0,
// nothing written, the report-format words 0x80000003 twice, 0xC0000000, 0.
TEST(DrawScreen, QuitCellEndsTheTestWritingNothing)
{
    InprocDaemon daemon;
    ScreenRun rig(W, H, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CDrawTest& screen = *rig.Make<CDrawTest>();
    ASSERT_TRUE(rig.Start(&screen));
    Stroke(rig, 2, {{500, 300}, {800, 450}}, 830, 630);
    ASSERT_TRUE(rig.Finish(10000)) << "the Quit cell ends the run without Escape";
    ExpectQuitWritingNothing(rig, screen);
}

// The two-finger rectangle from each of its four corners as the anchor.
TEST(DrawScreen, GestureRectangleFromAnyAnchorCorner)
{
    InprocDaemon daemon;
    ScreenRun rig(W, H, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CDrawTest& screen = *rig.Make<CDrawTest>();
    ASSERT_TRUE(rig.Start(&screen));
    const int left = 300, right = 500, top = 99, bottom = 399;
    const std::pair<int, int> corners[4] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;

    // A stroke that the first finger wipes.
    Stroke(rig, 1, {{600, 150}, {700, 150}}, 700, 150);
    ASSERT_TRUE(rig.WaitFor(650, 150, RGB_RED));

    for (int a = 0; a < 4; ++a) {
        const std::pair<int, int> anchor = corners[a];
        const std::pair<int, int> point = corners[3 - a];
        Report(rig, PenDown(DRAW_GESTURE_ANCHOR), anchor.first, anchor.second);
        Report(rig, PenDown(DRAW_GESTURE_CORNER), point.first, point.second);
        ASSERT_TRUE(rig.WaitFor(midX, top, RGB_YELLOW)) << "anchor " << a;
        EXPECT_EQ(RGB_YELLOW, rig.Probe().Pixel(midX, bottom)) << "anchor " << a;
        EXPECT_EQ(RGB_YELLOW, rig.Probe().Pixel(left, midY)) << "anchor " << a;
        EXPECT_EQ(RGB_YELLOW, rig.Probe().Pixel(right, midY)) << "anchor " << a;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(midX, midY + 5)) << "anchor " << a;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(left - 4, midY)) << "anchor " << a;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(650, 150)) << "the anchor wiped the stroke";

        // The first finger lifted changes nothing; a stroke after it shows
        // it was handled.
        Report(rig, PenUp(DRAW_GESTURE_ANCHOR), anchor.first, anchor.second);
        Stroke(rig, 3, {{600, 210}, {700, 210}}, 700, 210);
        ASSERT_TRUE(rig.WaitFor(650, 210, RGB_GREEN)) << "anchor " << a;
        EXPECT_EQ(RGB_YELLOW, rig.Probe().Pixel(midX, top)) << "anchor " << a;

        // The second finger lifted wipes the rectangle and the stroke.
        Report(rig, PenUp(DRAW_GESTURE_CORNER), point.first, point.second);
        ASSERT_TRUE(rig.WaitFor(midX, top, RGB_BACKGROUND)) << "anchor " << a;
        EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(650, 210)) << "anchor " << a;
    }

    ASSERT_TRUE(EscapeEnds(rig));
    ExpectNothingWritten(rig);
}

struct AreaCase {
    const char* name;
    tagrectinfo rect;  // as the controller reports it
    int left, top;     // window position on the screen
    int width, height;
    bool largeFont;
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class DrawScreenArea : public ::testing::TestWithParam<AreaCase> {};

// The window covers the area the controller names; the grid follows it, and
// the hint texts are in the large font on the whole screen only.
TEST_P(DrawScreenArea, GridCellsAndHintTextsFollowTheArea)
{
    const AreaCase& c = GetParam();
    InprocDaemon daemon;
    ScreenRun rig(W, H, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.Daemon().SetRectInfo(c.rect);
    CDrawTest& screen = *rig.Make<CDrawTest>();
    ASSERT_TRUE(rig.Start(&screen));

    const int ox = c.left, oy = c.top;
    const int cw = c.width / 8, ch = c.height / 8;
    // Grid lines at every eighth, the visible borders, the blue cells.
    ASSERT_TRUE(rig.WaitFor(ox + 2 * cw + 1, oy + ch / 2, RGB_BACKGROUND));
    EXPECT_EQ(RGB_WHITE, rig.Probe().Pixel(ox + 3 * cw, oy + ch / 2));
    EXPECT_EQ(RGB_WHITE, rig.Probe().Pixel(ox + cw / 2 + 3, oy + 5 * ch));
    EXPECT_EQ(RGB_WHITE, rig.Probe().Pixel(ox + c.width - 1, oy + ch / 2));
    EXPECT_EQ(RGB_WHITE, rig.Probe().Pixel(ox + cw / 2 + 3, oy + c.height - 1));
    EXPECT_EQ(RGB_BLUE, rig.Probe().Pixel(ox + cw + 2, oy + 6 * ch + 2));
    EXPECT_EQ(RGB_BLUE, rig.Probe().Pixel(ox + 7 * cw - 2, oy + 7 * ch - 2));

    // Text rows above the baseline: "Clear" at a quarter cell into its cell.
    const int baseline = oy + c.height - c.height / 8 - c.height / 16;
    const int textX = ox + c.width / 8 + c.width / 32;
    auto whiteIn = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += rig.Probe().Pixel(x, y) == RGB_WHITE;
        return n;
    };
    EXPECT_GT(whiteIn(textX, textX + 28, baseline - 8, baseline - 1), 0) << "low part of the glyphs";
    const int tall = whiteIn(textX, textX + 28, baseline - 16, baseline - 12);
    if (c.largeFont)
        EXPECT_GT(tall, 0) << "12x24 glyphs reach 12 pixels above the baseline";
    else
        EXPECT_EQ(0, tall) << "fixed glyphs stay below 12 pixels";

    // A stroke from a quarter of the area to its middle: it maps into the
    // window, whatever part of the screen the window covers.
    rig.Report(PenDown(0), 512, 512);
    rig.Report(PenDown(0), 1024, 1024);
    rig.Report(PenUp(0), 1024, 1024);
    ASSERT_TRUE(rig.WaitFor(ox + c.width / 2, oy + c.height / 2 - 3, RGB_RED));
    EXPECT_EQ(RGB_BLACK, rig.Probe().Pixel(ox + c.width / 4, oy + c.height / 4 - 3));
    EXPECT_EQ(RGB_YELLOW, rig.Probe().Pixel(ox + 5 * c.width / 16, oy + 5 * c.height / 16));

    ASSERT_TRUE(EscapeEnds(rig));
}

INSTANTIATE_TEST_SUITE_P(Areas, DrawScreenArea,
                         ::testing::Values(AreaCase{"WholeScreen", {0, 0, 0, 0, 0, 0}, 0, 0, W, H, true},
                                           AreaCase{"UpperRightQuarter", {1, 0, 0, 0, 0, 0}, W / 2, 0, W / 2, H / 2,
                                                    false},
                                           AreaCase{"LowerHalf", {6, 0, 0, 0, 0, 0}, 0, H / 2, W, H / 2, false},
                                           // Cut to the screen: from the middle on, 80 screens wide and
                                           // two high.
                                           AreaCase{"HugeRectangleCutToTheScreen", {9, 0, 1024, 167773, 1024, 4096},
                                                    W / 2, H / 2, W / 2, H / 2, false},
                                           // Not on the screen at all: the whole screen, and the test
                                           // can still be ended.
                                           AreaCase{"RectangleOffTheScreen", {9, 0, 4000, 5000, 0, 2047}, 0, 0, W, H,
                                                    false}),
                         [](const ::testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

// The hot cells on an 800 x 600 window, strictly inside their bounds.
TEST(DrawScreen, HotCellBounds)
{
    CDrawTest screen(static_cast<CPort*>(nullptr), nullptr);
    screen.m_Left = 0;
    screen.m_Top = 0;
    screen.m_Right = 800;
    screen.m_Bottom = 600;
    struct Probe {
        int x, y, clear, quit;
    };
    const Probe probes[] = {
        {150, 500, 1, 0}, {101, 451, 1, 0}, {199, 524, 1, 0}, {100, 500, 0, 0}, {200, 500, 0, 0},
        {150, 450, 0, 0}, {150, 525, 0, 0}, {650, 500, 0, 1}, {601, 451, 0, 1}, {699, 524, 0, 1},
        {600, 500, 0, 0}, {700, 500, 0, 0}, {650, 450, 0, 0}, {650, 525, 0, 0}, {400, 500, 0, 0}};
    for (const Probe& p : probes) {
        EXPECT_EQ(p.clear, screen.IsClear(p.x, p.y)) << p.x << ", " << p.y;
        EXPECT_EQ(p.quit, screen.IsQuit(p.x, p.y)) << p.x << ", " << p.y;
    }
    EXPECT_EQ(0, DrawPointCallback(nullptr, 0x81, 0));
}

}  // namespace
