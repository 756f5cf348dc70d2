// The 9- and 25-point linearisation screens, run end to end on Xvfb against
// the daemon stand-in: touch orders, what is drawn where, the record and the
// EEPROM image the controller receives, and the report-format words.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "calib/cal25p.h"
#include "calib/cal9p.h"
#include "tests/support/eeprom_checksum.h"
#include "tests/support/fake_press_clock.h"
#include "tests/support/held_press.h"
#include "tests/support/screen_run.h"
#include "tests/support/wait_until.h"

namespace {

// Grid positions of the calibrated space, column by column and row by row.
const int Grid[5] = {102, 512, 1024, 1536, 1945};
const int Nine[9] = {0, 2, 4, 10, 12, 14, 20, 22, 24};
const int16_t Identity[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};

// Pixels of the grid lines of one screen size, in the order of Grid (the x of
// each column, the y of each calibrated position: row r is drawn at y[4 - r]).
struct ScreenSize {
    int width, height;
    int x[5];
    int y[5];
};
const ScreenSize XGA = {1024, 768, {51, 256, 512, 768, 972}, {38, 192, 384, 576, 729}};
const ScreenSize FullHD = {1920, 1080, {95, 480, 960, 1440, 1823}, {53, 270, 540, 810, 1025}};

// Centre of the target cross of grid point g.
int TargetPx(const ScreenSize& s, int g) { return s.x[g % 5]; }
int TargetPy(const ScreenSize& s, int g) { return s.y[4 - g / 5]; }

// Target n of a screen as a grid index.
int GridOf(int points, int n) { return points == 9 ? Nine[n] : n; }

CalMap* MakeScreen(int points, ScreenRun& rig)
{
    if (points == 9)
        return rig.Make<CLinz9Cal>();
    return rig.Make<CLinz25Cal>();
}

// A whole-screen area gives radius 24: a point of the cross's circle (line
// width 5) off both arms, and a point inside the circle that nothing covers
// while the pen is up.
const int OnCircle = 17;
const int InsideCircle = 8;

uint32_t Word32(const std::vector<uint8_t>& p)
{
    return p.size() < 4 ? 0xDEADBEEF : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t Value16(const std::vector<uint8_t>& p, size_t i)
{
    return static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
}

// What the controller's EEPROM must hold after a linearisation, worked out
// from its layout: identity corners, the residual pairs by grid point, the raw
// corner header, the words we do not own as they were, and the checksum.
std::vector<uint16_t> ExpectedImage(const uint16_t before[64], const int16_t header[8], const int dx[25],
                                    const int dy[25])
{
    std::vector<uint16_t> w(before, before + 64);
    for (int i = 0; i < 8; ++i)
        w[i] = static_cast<uint16_t>(Identity[i]);
    for (int g = 0; g < 25; ++g)
        w[8 + g] = static_cast<uint16_t>((dx[g] & 0xFF) | (dy[g] & 0xFF) << 8);
    for (int i = 0; i < 8; ++i)
        w[33 + i] = static_cast<uint16_t>(header[i]);
    w[63] = ImageChecksum(w);
    return w;
}

struct RunCase {
    const char* name;
    int points;
    std::function<void(int g, uint16_t* x, uint16_t* y)> raw;  // raw average of a measured grid point
    int16_t header[8];
    int dx[25];  // expected stored residuals by grid index
    int dy[25];
};

void LinearPanel(int g, uint16_t* x, uint16_t* y)
{
    *x = static_cast<uint16_t>(100 + 450 * (g % 5));
    *y = static_cast<uint16_t>(100 + 450 * (g / 5));
}

// Distortion of a panel whose corners sit exactly at the identity corners:
// the map of such corners is exact, so every residual is the distortion
// itself, up to 127 either way.
int DistortX(int g)
{
    static const int d[25] = {0, 7, -12, 33, 0, -5, 120, 19, -40, 2, 11, -9, 0, 64, -3, 1, -127, 5, 8, -127, 0, 6, -2, 90, 0};
    return d[g];
}
int DistortY(int g)
{
    static const int d[25] = {0, -4, 15, 127, 0, 3, -8, -110, 12, -1, 27, 0, 9, -127, 14, -6, 2, 50, -77, 127, 0, -19, 4, 1, 0};
    return d[g];
}
void DistortedPanel(int g, uint16_t* x, uint16_t* y)
{
    *x = static_cast<uint16_t>(Grid[g % 5] + DistortX(g));
    *y = static_cast<uint16_t>(Grid[g / 5] + DistortY(g));
}

// Seeds the controller's EEPROM with 0x2000 + 5 a at address a, kept in before.
void SeedEeprom(ScreenRun& rig, uint16_t before[64])
{
    for (int a = 0; a < 64; ++a) {
        before[a] = static_cast<uint16_t>(0x2000 + 5 * a);
        rig.Daemon().SetEeprom(a, before[a]);
    }
}

// Runs the screen until Run returns by itself: every target, in touch order,
// captured at the raw average raw() gives for its grid point.
void RunToTheEnd(ScreenRun& rig, CalMap* screen, int points, void (*raw)(int g, uint16_t* x, uint16_t* y),
                 int timeoutMs)
{
    ASSERT_TRUE(rig.Start(screen));
    for (int n = 0; n < points; ++n) {
        uint16_t x, y;
        raw(GridOf(points, n), &x, &y);
        ASSERT_TRUE(rig.Capture(n, x, y)) << "target " << n;
    }
    ASSERT_TRUE(rig.Finish(timeoutMs));
}

std::vector<RunCase> RunCases()
{
    std::vector<RunCase> cases;

    // raw = 100 + 450 x column / row on every grid point.
    RunCase linear25{"linear25", 25, LinearPanel, {100, 100, 1900, 100, 100, 1900, 1900, 1900}, {}, {}};
    const int byLine[5] = {0, 50, -1, -52, 0};
    for (int g = 0; g < 25; ++g) {
        linear25.dx[g] = byLine[g % 5];
        linear25.dy[g] = byLine[g / 5];
    }
    cases.push_back(linear25);

    // The same panel at the nine targets: only the centre column and row
    // are off by one, and the interpolation spreads that over the rest.
    RunCase linear9{"linear9", 9, LinearPanel, {100, 100, 1900, 100, 100, 1900, 1900, 1900}, {}, {}};
    for (int g = 0; g < 25; ++g) {
        linear9.dx[g] = g % 5 == 2 ? -1 : 0;
        linear9.dy[g] = (g == 10 || g == 11 || g == 12 || g == 14) ? -1 : 0;
    }
    cases.push_back(linear9);

    RunCase distorted25{"distorted25", 25, DistortedPanel, {102, 102, 1945, 102, 102, 1945, 1945, 1945}, {}, {}};
    for (int g = 0; g < 25; ++g) {
        distorted25.dx[g] = DistortX(g);
        distorted25.dy[g] = DistortY(g);
    }
    cases.push_back(distorted25);

    // Nine targets on an exact panel but for x + 110 at the bottom middle:
    // the bilinear spread of that one residual over groups A and B.
    RunCase bump9{"bump9", 9,
                  [](int g, uint16_t* x, uint16_t* y) {
                      *x = static_cast<uint16_t>(Grid[g % 5] + (g == 2 ? 110 : 0));
                      *y = static_cast<uint16_t>(Grid[g / 5]);
                  },
                  {102, 102, 1945, 102, 102, 1945, 1945, 1945}, {}, {}};
    bump9.dx[1] = 48;
    bump9.dx[2] = 110;
    bump9.dx[3] = 49;
    bump9.dx[6] = 27;
    bump9.dx[7] = 61;
    bump9.dx[8] = 27;
    cases.push_back(bump9);
    return cases;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class LinzScreensRun : public ::testing::TestWithParam<RunCase> {};

// A complete run: each press lands on the target the screen shows, in the
// screen's touch order; the controller receives the report-format words, the
// identity corners, the linearisation record and the EEPROM image, in order.
TEST_P(LinzScreensRun, CompleteRunWritesRecordAndImage)
{
    const RunCase& c = GetParam();
    InprocDaemon daemon;
    ScreenRun rig(XGA.width, XGA.height, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    uint16_t before[64];
    for (int a = 0; a < 64; ++a) {
        before[a] = static_cast<uint16_t>(0x1000 + 0x0101 * (a % 13) + 7 * a);
        rig.Daemon().SetEeprom(a, before[a]);
    }

    CalMap* screen = MakeScreen(c.points, rig);
    ASSERT_TRUE(rig.Start(screen));
    for (int n = 0; n < c.points; ++n) {
        const int g = GridOf(c.points, n);
        const int px = TargetPx(XGA, g), py = TargetPy(XGA, g);
        // The target about to be pressed is the one on the screen.
        ASSERT_TRUE(rig.WaitForAny(px + OnCircle, py - OnCircle, {RGB_WHITE, RGB_YELLOW})) << "target " << n;
        ASSERT_TRUE(rig.WaitFor(px + InsideCircle, py - InsideCircle, RGB_BACKGROUND)) << "target " << n;
        uint16_t x, y;
        c.raw(g, &x, &y);
        ASSERT_TRUE(rig.Capture(n, x, y)) << "target " << n;
        // Once captured, its cross is gone.
        EXPECT_TRUE(rig.WaitFor(px + OnCircle, py - OnCircle, RGB_BACKGROUND)) << "target " << n;
    }
    ASSERT_TRUE(rig.Finish(30000)) << "the pen-up after the last target ends the run";
    EXPECT_EQ(1, screen->m_Quit);
    EXPECT_EQ(1, screen->m_Done.load());

    // The requests, in order.
    std::vector<std::pair<int, int>> want = {{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F}, {0x00, 0x3D}, {0x00, 0x3D},
                                             {0x00, 0x31}, {0x00, 0x33}};
    for (int a = 0; a < 64; ++a)
        want.push_back({0x43, a});
    for (int a = 0; a <= 40; ++a)
        want.push_back({0x42, a});
    want.push_back({0x42, 63});
    want.push_back({0x00, 0x43});
    want.push_back({0x00, 0x3D});
    std::vector<InprocDaemon::Request> got = rig.Daemon().Requests();
    std::vector<std::pair<int, int>> gotPairs;
    for (const auto& r : got)
        gotPairs.push_back({r.cmd, r.sub});
    ASSERT_EQ(want, gotPairs);

    std::vector<uint32_t> formats;
    for (const auto& r : got)
        if (r.cmd == 0x00 && r.sub == 0x3D)
            formats.push_back(Word32(r.payload));
    EXPECT_EQ((std::vector<uint32_t>{0x80000001u, 0x80000001u, 0xC0000000u, 0u}), formats);

    // The identity corners.
    const std::vector<uint8_t>& cal = got[5].payload;
    ASSERT_EQ(16u, cal.size());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Identity[i], Value16(cal, i)) << "corner value " << i;

    // The linearisation record: raw corner header, then the residuals column
    // by column (entry = column * 5 + row).
    const std::vector<uint8_t>& linz = got[6].payload;
    ASSERT_EQ(116u, linz.size());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.header[i], Value16(linz, i)) << "header value " << i;
    for (int g = 0; g < 25; ++g) {
        const int k = (g % 5) * 5 + g / 5;
        EXPECT_EQ(c.dx[g], Value16(linz, 8 + 2 * k)) << "dx of grid point " << g;
        EXPECT_EQ(c.dy[g], Value16(linz, 8 + 2 * k + 1)) << "dy of grid point " << g;
    }

    // The EEPROM writes carry the expected image, and the controller ends up
    // holding it (words 41-62 untouched).
    const std::vector<uint16_t> image = ExpectedImage(before, c.header, c.dx, c.dy);
    for (const auto& r : got) {
        if (r.cmd != 0x42)
            continue;
        ASSERT_GE(r.payload.size(), 2u);
        EXPECT_EQ(image[r.sub], static_cast<uint16_t>(r.payload[0] | r.payload[1] << 8)) << "word " << int(r.sub);
    }
    for (int a = 0; a < 64; ++a)
        EXPECT_EQ(image[a], rig.Daemon().Eeprom(a)) << "EEPROM word " << a;
    EXPECT_EQ(1, rig.Daemon().SyncCount());
}

INSTANTIATE_TEST_SUITE_P(Panels, LinzScreensRun, ::testing::ValuesIn(RunCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

struct DrawCase {
    int points;
    const ScreenSize* size;
};

void PrintTo(const DrawCase& c, std::ostream* os)
{
    *os << c.points << " points on " << c.size->width << " x " << c.size->height;
}

class LinzScreensGrid : public ::testing::TestWithParam<DrawCase> {};

// The grid lines and the first two targets at their pixels; then Escape,
// which writes nothing.
TEST_P(LinzScreensGrid, GridAndTargetsAtTheirPixelsEscapeWritesNothing)
{
    const DrawCase& c = GetParam();
    const ScreenSize& s = *c.size;
    InprocDaemon daemon;
    ScreenRun rig(s.width, s.height, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    // No timer: the target stays WHITE and no countdown bar is drawn.
    rig.Port().m_DisableSessionTimer = 1;
    CalMap* screen = MakeScreen(c.points, rig);
    ASSERT_TRUE(rig.Start(screen));

    // Between two lines: halfway from the top line to the next one, and from
    // the left line to the next one. Lines are two pixels wide: three pixels
    // off is background.
    const int midY = (s.y[0] + s.y[1]) / 2;
    const int midX = (s.x[0] + s.x[1]) / 2;
    std::vector<ScreenRun::Spot> grid;
    for (int i = 0; i < 5; ++i) {
        const bool drawn = c.points == 25 || i % 2 == 0;
        const unsigned long want = drawn ? RGB_WHITE : RGB_BACKGROUND;
        const std::string v = "vertical line " + std::to_string(i);
        const std::string h = "horizontal line " + std::to_string(i);
        grid.push_back({s.x[i], midY, want, v});
        grid.push_back({midX, s.y[i], want, h});
        grid.push_back({s.x[i] + 3, midY, RGB_BACKGROUND, "right of " + v});
        grid.push_back({s.x[i] - 3, midY, RGB_BACKGROUND, "left of " + v});
        grid.push_back({midX, s.y[i] + 3, RGB_BACKGROUND, "below " + h});
        grid.push_back({midX, s.y[i] - 3, RGB_BACKGROUND, "above " + h});
    }
    // No countdown bar without the timer.
    grid.push_back({s.width / 2 + 7, s.height - 1, RGB_BACKGROUND, "countdown bar"});

    // The cross of target 0 at the lower-left grid point, nothing at the
    // next; then, once 0 is captured, the cross of target 1 and nothing at 2.
    // Each picture is looked at whole, as the screen leaves it.
    for (int n = 0; n < 2; ++n) {
        const int g = GridOf(c.points, n);
        const int px = TargetPx(s, g), py = TargetPy(s, g);
        const int gNext = GridOf(c.points, n + 1);
        const int nx = TargetPx(s, gNext), ny = TargetPy(s, gNext);
        const std::string target = "target " + std::to_string(n);
        std::vector<ScreenRun::Spot> picture = grid;
        picture.push_back({px + OnCircle, py - OnCircle, RGB_WHITE, target + " circle, upper right"});
        picture.push_back({px - OnCircle, py + OnCircle, RGB_WHITE, target + " circle, lower left"});
        picture.push_back({px - OnCircle, py - OnCircle, RGB_WHITE, target + " circle, upper left"});
        picture.push_back({px + OnCircle, py + OnCircle, RGB_WHITE, target + " circle, lower right"});
        picture.push_back({px + InsideCircle, py - InsideCircle, RGB_BACKGROUND, target + " inside its circle"});
        picture.push_back({nx + OnCircle, ny - OnCircle, RGB_BACKGROUND, "target " + std::to_string(n + 1)});
        EXPECT_EQ("", rig.WaitForPicture(picture)) << target;
        if (n == 0) {
            ASSERT_TRUE(rig.Capture(0, 500, 500));
        }
    }

    rig.Probe().PressKey(XK_Escape);
    ASSERT_TRUE(rig.Finish(20000));
    EXPECT_EQ(1, screen->m_Quit);
    EXPECT_EQ(0, screen->m_Done.load());
    EXPECT_EQ((std::vector<uint32_t>{0x80000001u, 0x80000001u, 0xC0000000u, 0u}), rig.Daemon().BranchHistory());
    EXPECT_TRUE(rig.RequestsWithCmd(0x42).empty()) << "no EEPROM word written";
    for (const auto& r : rig.Daemon().Requests()) {
        EXPECT_FALSE(r.cmd == 0x00 && (r.sub == 0x31 || r.sub == 0x33 || r.sub == 0x43))
            << "no corners, record or sync after Escape (sub " << int(r.sub) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, LinzScreensGrid,
                         ::testing::Values(DrawCase{9, &XGA}, DrawCase{25, &XGA}, DrawCase{9, &FullHD},
                                           DrawCase{25, &FullHD}),
                         [](const ::testing::TestParamInfo<DrawCase>& info) {
                             return std::to_string(info.param.points) + "points_" +
                                    std::to_string(info.param.size->width) + "x" +
                                    std::to_string(info.param.size->height);
                         });

// Mid-run on the 25-point screen: the current target blinks with the timer's
// ticks, the countdown bar shrinks from the left, and the progress pie grows
// while the pen is down and goes when it is lifted early. Leaves a screenshot
// of the screen with its pie in the build tree.
TEST(LinzScreens, MidRunBlinkCountdownAndProgressPie)
{
    const ScreenSize& s = XGA;
    InprocDaemon daemon;
    ScreenRun rig(s.width, s.height, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CLinz25Cal& screen = *rig.Make<CLinz25Cal>();
    ASSERT_TRUE(rig.Start(&screen));
    for (int n = 0; n < 12; ++n) {
        uint16_t x, y;
        LinearPanel(n, &x, &y);
        ASSERT_TRUE(rig.Capture(n, x, y)) << "target " << n;
    }
    // Target 12, the centre.
    const int px = TargetPx(s, 12), py = TargetPy(s, 12);
    ASSERT_EQ(512, px);
    ASSERT_EQ(384, py);
    ASSERT_TRUE(rig.WaitForAny(px + OnCircle, py - OnCircle, {RGB_WHITE, RGB_YELLOW}));

    // The idle ticks: yellow on odd seconds, white on even ones.
    ASSERT_TRUE(rig.WaitFor(px + OnCircle, py - OnCircle, RGB_YELLOW, 5000));
    // At least one idle second: the left end of the bottom row is no longer
    // red, the right end still is.
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(3, s.height - 1));
    EXPECT_EQ(RGB_RED, rig.Probe().Pixel(s.width - 4, s.height - 1));
    ASSERT_TRUE(rig.WaitFor(px + OnCircle, py - OnCircle, RGB_WHITE, 5000));

    // Pen down for 40 reports: a blue pie from 12 o'clock counter-clockwise
    // past 6 o'clock, so the upper left is covered and the upper right not.
    rig.Press(500, 1000, 40);
    ASSERT_TRUE(rig.WaitFor(px - 12, py - 8, RGB_BLUE));
    EXPECT_EQ(RGB_BACKGROUND, rig.Probe().Pixel(px + 12, py - 8));
    EXPECT_EQ(12, screen.m_CurrentTarget.load());
    EXPECT_TRUE(rig.m_X.screenshot(ScreenshotDir() + "/linz25_midrun.png"));

    // Lifted too early: the pie goes, the same target stays.
    rig.Report(PenUp(), 500, 1000);
    ASSERT_TRUE(rig.WaitFor(px - 12, py - 8, RGB_BACKGROUND));
    EXPECT_EQ(12, screen.m_CurrentTarget.load());

    rig.Probe().PressKey(XK_Escape);
    ASSERT_TRUE(rig.Finish(20000));
    EXPECT_EQ(0, screen.m_Done.load());
}

// A kept EEPROM word that the controller does not answer: the record has been
// sent, but no EEPROM word is written (a checksum over an unknown word would
// corrupt the image), nothing more is asked of the controller, and the run
// does not count as done. This waits out one request's full time-out.
TEST(LinzScreens, UnansweredEepromReadWritesNoWord)
{
    InprocDaemon daemon;
    ScreenRun rig(XGA.width, XGA.height, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    uint16_t before[64];
    SeedEeprom(rig, before);
    rig.Daemon().SetReplyFor(0x43, 50, {});
    CLinz9Cal& screen = *rig.Make<CLinz9Cal>();
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(rig, &screen, 9, LinearPanel, 60000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    EXPECT_EQ(0, screen.m_Updated);

    std::vector<int> reads;
    for (const auto& r : rig.RequestsWithCmd(0x43))
        reads.push_back(r.sub);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(50, reads.back()) << "reading stops at the unanswered word";
    EXPECT_TRUE(rig.RequestsWithCmd(0x42).empty()) << "no EEPROM word written";
    EXPECT_EQ(0, rig.Daemon().SyncCount());
    for (int a = 0; a < 64; ++a)
        EXPECT_EQ(before[a], rig.Daemon().Eeprom(a)) << "word " << a;
    EXPECT_EQ((std::vector<uint32_t>{0x80000001u, 0x80000001u, 0xC0000000u, 0u}), rig.Daemon().BranchHistory());
    // The corners and the record went out before the image was read.
    int corners = 0, record = 0;
    for (const auto& r : rig.RequestsWithCmd(0x00)) {
        corners += r.sub == 0x31;
        record += r.sub == 0x33;
    }
    EXPECT_EQ(1, corners);
    EXPECT_EQ(1, record);
}

// A SyncModuleData that the controller never confirms, after an image that
// was written whole: every data word and the checksum are stored as a good
// image, the sync is asked for in all its tries, and the run is not reported
// as done. This waits out one request's full time-out.
TEST(LinzScreens, UnansweredSyncAfterTheWholeImageIsNotDone)
{
    InprocDaemon daemon;
    ScreenRun rig(XGA.width, XGA.height, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    uint16_t before[64];
    SeedEeprom(rig, before);
    rig.Daemon().SetReplyFor(0x00, 0x43, {});
    CLinz9Cal& screen = *rig.Make<CLinz9Cal>();
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(rig, &screen, 9, LinearPanel, 60000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    EXPECT_EQ(0, screen.m_Updated);

    std::vector<int> writes;
    for (const auto& r : rig.RequestsWithCmd(0x42))
        writes.push_back(r.sub);
    std::vector<int> order;
    for (int a = 0; a <= 40; ++a)
        order.push_back(a);
    order.push_back(63);
    EXPECT_EQ(order, writes);
    int syncs = 0;
    for (const auto& r : rig.RequestsWithCmd(0x00))
        syncs += r.sub == 0x43;
    EXPECT_EQ(3, syncs);
    EXPECT_EQ((std::vector<uint32_t>{0x80000001u, 0x80000001u, 0xC0000000u, 0u}), rig.Daemon().BranchHistory());

    const RunCase linear9 = RunCases()[1];
    ASSERT_STREQ("linear9", linear9.name);
    const std::vector<uint16_t> image = ExpectedImage(before, linear9.header, linear9.dx, linear9.dy);
    for (int a = 0; a < 64; ++a)
        EXPECT_EQ(image[a], rig.Daemon().Eeprom(a)) << "EEPROM word " << a;
}

// Measured points that define no usable mapping: the nine-point screen's
// middle row all at one raw point under good corners, a 25-point panel that
// reports one place wherever it is touched, a dead panel that reports one
// spot within a 10 x 10 raw square, a 25-point middle row measured the
// other way round under good corners, and grid points measured so far from
// where the corners put them that the table cannot hold their residuals
// (which would be stored cut to 127): the nine-point centre touched 300 raw
// units off, grid point 7 touched into the next cell with its row and
// column still going forward, and a panel distorted by up to 300. Every
// target is captured and the record is computed, but nothing is sent but the
// report-format words, and the run is not done.
TEST(LinzScreens, PointsThatDefineNoMappingAreNotStored)
{
    struct Case {
        const char* what;
        int points;
        void (*raw)(int g, uint16_t* x, uint16_t* y);
    };
    const Case cases[] = {
        {"middle row collapsed", 9,
         [](int g, uint16_t* x, uint16_t* y) {
             LinearPanel(g, x, y);
             if (g / 5 == 2)
                 *x = 1000;
         }},
        {"one point", 25, [](int, uint16_t* x, uint16_t* y) { *x = *y = 8000; }},
        {"inside a 10 x 10 square", 9,
         [](int g, uint16_t* x, uint16_t* y) {
             *x = static_cast<uint16_t>(8000 + 2 * (g % 5));
             *y = static_cast<uint16_t>(8000 + 2 * (g / 5));
         }},
        {"middle row the other way round", 25,
         [](int g, uint16_t* x, uint16_t* y) {
             LinearPanel(g / 5 == 2 ? 14 - g % 5 : g, x, y);
         }},
        {"centre touched 300 off", 9,
         [](int g, uint16_t* x, uint16_t* y) {
             LinearPanel(g, x, y);
             if (g == 12) {
                 *x += 300;
                 *y -= 300;
             }
         }},
        {"grid point 7 touched into the next cell", 25,
         [](int g, uint16_t* x, uint16_t* y) {
             LinearPanel(g, x, y);
             if (g == 7) {
                 *x -= 219;
                 *y += 428;
             }
         }},
        {"distorted by up to 300", 25,
         [](int g, uint16_t* x, uint16_t* y) {
             DistortedPanel(g, x, y);
             if (g == 7)
                 *y = static_cast<uint16_t>(Grid[1] - 300);
             if (g == 6)
                 *x = static_cast<uint16_t>(Grid[1] + 200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InprocDaemon daemon;
        ScreenRun rig(XGA.width, XGA.height, daemon);
        ASSERT_TRUE(rig.ok()) << rig.Error();
        CalMap* screen = MakeScreen(c.points, rig);
        ASSERT_NO_FATAL_FAILURE(RunToTheEnd(rig, screen, c.points, c.raw, 30000));
        EXPECT_EQ(1, screen->m_Quit);
        EXPECT_EQ(0, screen->m_Done.load());
        EXPECT_EQ(0, screen->m_MappingDefined);
        std::vector<std::pair<int, int>> codes;
        for (const auto& r : rig.Daemon().Requests())
            codes.push_back({r.cmd, r.sub});
        EXPECT_EQ((std::vector<std::pair<int, int>>{
                      {0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F}, {0x00, 0x3D}, {0x00, 0x3D}, {0x00, 0x3D}}),
                  codes);
        EXPECT_EQ((std::vector<uint32_t>{0x80000001u, 0x80000001u, 0xC0000000u, 0u}),
                  rig.Daemon().BranchHistory());
    }
}

// A run ended before its first capture still computes its record (nothing of
// it is sent): from all-zero raw averages every map is degenerate, so each
// grid point's position is (0, 0) and its residual minus its true position,
// clamped. The arrays keep the unclamped residuals of the measured points.
TEST(LinzScreens, CancelledRunComputesTheDegenerateRecord)
{
    for (int points : {9, 25}) {
        std::unique_ptr<CalMap> screen;
        CLinz9Cal* s9 = nullptr;
        CLinz25Cal* s25 = nullptr;
        if (points == 9)
            screen.reset(s9 = new CLinz9Cal(static_cast<CPort*>(nullptr), nullptr));
        else
            screen.reset(s25 = new CLinz25Cal(static_cast<CPort*>(nullptr), nullptr));
        EXPECT_EQ(points, screen->m_TargetCount);
        screen->CalCalInfo();
        const tagLinzInfo& linz = s9 ? s9->m_LinzInfo : s25->m_LinzInfo;
        const int* rawX = s9 ? s9->m_RawX : s25->m_RawX;
        const int* rawY = s9 ? s9->m_RawY : s25->m_RawY;
        const int16_t* header = &linz.m_Corner.m_LowerLeftX;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(0, header[i]) << points << " points, header value " << i;
        for (int k = 0; k < 25; ++k) {
            const int column = k / 5, row = k % 5;
            EXPECT_EQ(column == 0 ? -102 : -127, linz.m_Delta[k].m_dx) << points << " points, entry " << k;
            EXPECT_EQ(row == 0 ? -102 : -127, linz.m_Delta[k].m_dy) << points << " points, entry " << k;
        }
        for (int n = 0; n < points; ++n) {
            const int g = GridOf(points, n);
            EXPECT_EQ(-Grid[g % 5], rawX[g]) << points << " points, grid point " << g;
            EXPECT_EQ(-Grid[g / 5], rawY[g]) << points << " points, grid point " << g;
        }
        // Without a port nothing can be sent.
        EXPECT_EQ(0, screen->UpdateDriverCalInfo());
        EXPECT_EQ(0, screen->SetReportFormat());
    }
}

// Every target captured but the pen not yet lifted: the run waits for the
// pen-up, and Escape in that moment cancels it; nothing is written.
TEST(LinzScreens, EscapeBeforeTheLastPenUpWritesNothing)
{
    InprocDaemon daemon;
    ScreenRun rig(XGA.width, XGA.height, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CLinz9Cal& screen = *rig.Make<CLinz9Cal>();
    ASSERT_TRUE(rig.Start(&screen));
    uint16_t x, y;
    for (int n = 0; n < 8; ++n) {
        LinearPanel(Nine[n], &x, &y);
        ASSERT_TRUE(rig.Capture(n, x, y)) << "target " << n;
    }
    LinearPanel(Nine[8], &x, &y);
    rig.Press(x, y, 80);
    {
        // The pen stays down until the run has ended: a press whose reports
        // stopped would count as lifted, and that lift would finish the run.
        HeldPress hold(rig.Daemon(), x, y);
        ASSERT_TRUE(WaitUntil([&] { return screen.m_Done.load() == 1; }, std::chrono::seconds(5)));
        EXPECT_EQ(9, screen.m_CurrentTarget.load());

        rig.Probe().PressKey(XK_Escape);
        ASSERT_TRUE(rig.Finish(20000));
    }
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    EXPECT_EQ((std::vector<uint32_t>{0x80000001u, 0x80000001u, 0xC0000000u, 0u}), rig.Daemon().BranchHistory());
    EXPECT_TRUE(rig.RequestsWithCmd(0x42).empty());
    EXPECT_TRUE(rig.RequestsWithCmd(0x43).empty());
    EXPECT_EQ(0, rig.Daemon().SyncCount());
}

// The first target is captured with the pen kept down; the reports pause
// for 1.6 s, which lifts the press, and then go on at the same place before
// the pen is lifted. Those reports are no new press: they capture nothing,
// the run still takes nine presses, and every grid point is stored with its
// own position. The stale-press clock moves only when the test moves it, so
// the pause is exactly 1.6 s and no other press pauses.
TEST(LinzScreens, PressGoingOnAfterItsStaleLiftCapturesNoSecondTarget)
{
    InprocDaemon daemon;
    ScreenRun rig(XGA.width, XGA.height, daemon);
    ASSERT_TRUE(rig.ok()) << rig.Error();
    FakePressClock clock(50000);
    CLinz9Cal& screen = *rig.Make<CLinz9Cal>();
    ASSERT_TRUE(rig.Start(&screen));

    uint16_t x, y;
    LinearPanel(Nine[0], &x, &y);
    ASSERT_TRUE(rig.Capture(0, x, y, false));
    // The capture is made by the press's last report (25 dropped, 50
    // averaged), in the point callback, which stamps the report's time after
    // the capture's beep and runs with the port lock held. Once the test has
    // held that lock the callback has returned: the clock moves only after
    // the stamp, or the press would never look stale.
    rig.Port().AcquireLock();
    rig.Port().ReleaseLock();
    const tagPortFIFO* ring = rig.Daemon().Daemon2UserRing();
    ASSERT_EQ(__atomic_load_n(&ring->m_WriteIndex, __ATOMIC_ACQUIRE),
              __atomic_load_n(&ring->m_ReadIndex, __ATOMIC_ACQUIRE))
        << "a report of the press came after its capture";
    clock.Advance(1600);
    ASSERT_TRUE(WaitUntil([&] { return screen.m_Touching.load() == 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(rig.Press(x, y, 80));
    ASSERT_TRUE(rig.Lift(x, y));
    ASSERT_TRUE(WaitUntil([&] { return screen.m_PressLifted.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(1, screen.m_CurrentTarget.load());
    // Target 1, at grid point 2, is still the one on the screen.
    const int px = TargetPx(XGA, Nine[1]), py = TargetPy(XGA, Nine[1]);
    EXPECT_TRUE(rig.WaitForAny(px + OnCircle, py - OnCircle, {RGB_WHITE, RGB_YELLOW}));

    for (int n = 1; n < 8; ++n) {
        LinearPanel(Nine[n], &x, &y);
        ASSERT_TRUE(rig.Capture(n, x, y)) << "target " << n;
    }
    EXPECT_EQ(8, screen.m_CurrentTarget.load());
    EXPECT_EQ(0, screen.m_Done.load());
    LinearPanel(Nine[8], &x, &y);
    ASSERT_TRUE(rig.Capture(8, x, y));
    ASSERT_TRUE(rig.Finish(30000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(1, screen.m_Done.load());

    // The controller holds the record of the linear panel at nine targets:
    // grid point 2 measured at the second target's press, not the first's.
    const RunCase linear9 = RunCases()[1];
    ASSERT_STREQ("linear9", linear9.name);
    const tagLinzInfo stored = rig.Daemon().LinzInfo();
    const int16_t* header = &stored.m_Corner.m_LowerLeftX;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(linear9.header[i], header[i]) << "header value " << i;
    for (int g = 0; g < 25; ++g) {
        const int k = (g % 5) * 5 + g / 5;
        EXPECT_EQ(linear9.dx[g], stored.m_Delta[k].m_dx) << "dx of grid point " << g;
        EXPECT_EQ(linear9.dy[g], stored.m_Delta[k].m_dy) << "dy of grid point " << g;
    }
    EXPECT_EQ(1, rig.Daemon().SyncCount());
}

}  // namespace
