// Whole four-point runs against a real X server and the in-process daemon
// stand-in: the requests the controller sees, the window and its picture,
// the touches that the daemon injects, and what ends up stored.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "calib/draw_screen.h"
#include "tests/calib/corner_values.h"
#include "tests/support/eeprom_checksum.h"
#include "tests/support/fake_press_clock.h"
#include "tests/support/held_press.h"
#include "tests/support/inproc_daemon.h"
#include "tests/support/screen_run.h"
#include "tests/support/wait_until.h"
#include "tests/support/write_log_port.h"

namespace {

// On 1024 x 768 the targets are centred at (51, 729), (972, 729), (972, 38)
// and (51, 38); radius 24. A pixel on each target's circle, off the grid
// lines and the cross arms: 17 pixels right and up of the centre.
const int kCentre[4][2] = {{51, 729}, {972, 729}, {972, 38}, {51, 38}};

bool IsTargetColour(unsigned long rgb)
{
    return rgb == RGB_WHITE || rgb == RGB_YELLOW;  // the current target blinks
}

// The EEPROM image the tests seed: word a holds 0x1000 + 7a, word 63 its
// good checksum.
uint16_t Seeded(int a)
{
    if (a < 63)
        return static_cast<uint16_t>(0x1000 + 7 * a);
    uint16_t words[64];
    for (int w = 0; w < 64; ++w)
        words[w] = w < 63 ? static_cast<uint16_t>(0x1000 + 7 * w) : 0;
    return ImageChecksum(words);
}

// Raw averages the controller reports at the four targets, in touch order.
const uint16_t kRaw[4][2] = {{300, 250}, {3700, 200}, {3750, 3800}, {320, 3850}};
// The corners they give: lower left, lower right, upper left (fourth target),
// upper right (third target), raw units unchanged.
const uint16_t kCorners[8] = {300, 250, 3700, 200, 320, 3850, 3750, 3800};

// The controller's EEPROM holds kCorners in words 0-7, every other word as
// seeded, and a good checksum over them.
void ExpectCornersStoredIn(const InprocDaemon& daemon)
{
    uint16_t expected[64] = {};
    for (int a = 0; a < 63; ++a) {
        expected[a] = a < 8 ? kCorners[a] : Seeded(a);
        EXPECT_EQ(expected[a], daemon.Eeprom(a)) << "word " << a;
    }
    EXPECT_EQ(ImageChecksum(expected), daemon.Eeprom(63));
}

// The report-format words of a run that got its window up: raw four-point
// twice, 0xC0000000 once the loop has ended, and 0 last.
const std::vector<uint32_t> kRunFormats = {0xC0000002u, 0xC0000002u, 0xC0000000u, 0u};

// The requests of a run cancelled with its window up: report format, screen
// number, area, report format, 0xC0000000 after the loop, report format 0.
const std::vector<std::pair<int, int>> kCancelledCodes = {{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F},
                                                          {0x00, 0x3D}, {0x00, 0x3D}, {0x00, 0x3D}};

class Cal4p : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Run.ok()) << m_Run.Error();
        for (int a = 0; a < 64; ++a)
            m_Daemon.SetEeprom(a, Seeded(a));
    }
    void TearDown() override
    {
        m_Run.Finish(0);
        CalMap::SetTimerTick(0);
    }

    // The pixel shows a target colour within timeoutMs.
    bool TargetColourAt(int x, int y, int timeoutMs)
    {
        return WaitUntil([&] { return IsTargetColour(m_Run.Probe().Pixel(x, y)); }, std::chrono::milliseconds(timeoutMs),
                         std::chrono::milliseconds(20));
    }
    // The pixel on target n's circle shows a target colour.
    bool TargetShown(int n, int timeoutMs = 5000)
    {
        return TargetColourAt(kCentre[n][0] + 17, kCentre[n][1] - 17, timeoutMs);
    }
    bool TargetGone(int n, int timeoutMs = 5000)
    {
        return m_Run.Probe().WaitForPixel(kCentre[n][0] + 17, kCentre[n][1] - 17, RGB_BACKGROUND, timeoutMs);
    }

    bool WaitForTarget(CalMap& s, int n, int timeoutMs = 5000)
    {
        return WaitUntil([&] { return s.m_CurrentTarget.load() == n; }, std::chrono::milliseconds(timeoutMs));
    }

    // Presses the four targets in turn at kRaw, each lifted once captured
    // (the last one only when liftLast).
    void CaptureAllTargets(CalMap& s, bool liftLast = true)
    {
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(TargetShown(n, 10000));
            ASSERT_TRUE(m_Run.Press(kRaw[n][0], kRaw[n][1], 80));
            ASSERT_TRUE(WaitForTarget(s, n + 1));
            if (n < 3 || liftLast) {
                ASSERT_TRUE(m_Run.Lift());
            }
        }
    }

    // A pixel of target 0's progress pie after 40 reports: 196 degrees
    // counter-clockwise from 12 o'clock cover the left half of the disc.
    bool PieOfTargetZeroIs(unsigned long rgb)
    {
        return m_Run.Probe().WaitForPixel(kCentre[0][0] - 12, kCentre[0][1] - 8, rgb, 5000);
    }

    // Captures the four targets and waits out an update that fails on the
    // controller's side (one unanswered request: 3 tries of 4.5 s). The run
    // ends not done and not updated, and leaves the report format at 0.
    void RunToAFailedUpdate(CalMap& screen)
    {
        m_Run.Begin(&screen);
        ASSERT_NO_FATAL_FAILURE(CaptureAllTargets(screen));
        ASSERT_TRUE(m_Run.WaitForEnd(60000));
        EXPECT_EQ(1, screen.m_Quit);
        EXPECT_EQ(0, screen.m_Done.load());
        EXPECT_EQ(0, screen.m_Updated);
        EXPECT_EQ(0u, m_Daemon.BranchHistory().back());
    }

    // Corners that define no usable mapping: all four targets are captured at
    // the given raw points (touch order), but nothing is sent but the run's
    // report-format words, the EEPROM keeps every word, and the run is not done.
    void RunToCornersThatAreNotStored(const uint16_t (&raw)[4][2])
    {
        CCal4P& screen = *m_Run.Make<CCal4P>();
        m_Run.Begin(&screen);
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(TargetShown(n, 10000));
            ASSERT_TRUE(m_Run.Press(raw[n][0], raw[n][1], 80));
            ASSERT_TRUE(WaitForTarget(screen, n + 1));
            ASSERT_TRUE(m_Run.Lift());
        }
        ASSERT_TRUE(m_Run.WaitForEnd(30000));
        EXPECT_EQ(0, screen.m_MappingDefined);
        EXPECT_EQ(0, screen.m_Updated);
        ExpectCancelledWithoutWriting(screen);
        for (int a = 0; a < 64; ++a)
            EXPECT_EQ(Seeded(a), m_Daemon.Eeprom(a)) << "word " << a;
    }

    void ExpectCornersStoredInEeprom() { ExpectCornersStoredIn(m_Daemon); }

    // Waits for the screen's window and checks where it lies.
    void ExpectWindowAt(int x, int y, int width, int height)
    {
        Window w = m_Run.Probe().WaitForOverrideWindow(10000);
        ASSERT_NE(None, w);
        int gx, gy, gw, gh;
        ASSERT_TRUE(m_Run.Probe().Geometry(w, &gx, &gy, &gw, &gh));
        EXPECT_EQ(x, gx);
        EXPECT_EQ(y, gy);
        EXPECT_EQ(width, gw);
        EXPECT_EQ(height, gh);
    }

    // A run that ended cancelled: not done, and nothing sent to the
    // controller but the set-up requests and the report-format words.
    void ExpectCancelledWithoutWriting(CalMap& screen)
    {
        EXPECT_EQ(1, screen.m_Quit);
        EXPECT_EQ(0, screen.m_Done.load());
        EXPECT_EQ(kCancelledCodes, m_Run.RequestCodes());
        EXPECT_EQ(kRunFormats, m_Daemon.BranchHistory());
        EXPECT_EQ(0, m_Daemon.SyncCount());
    }

    InprocDaemon m_Daemon;
    ScreenRun m_Run{1024, 768, m_Daemon};
};

TEST_F(Cal4p, CompletedRunStoresTheCornersAndTheirEepromImage)
{
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_NO_FATAL_FAILURE(ExpectWindowAt(0, 0, 1024, 768));

    // Target 0 at (51, 729): the centre, its circle; inside the circle off
    // the arms is background, and no other target is drawn.
    ASSERT_TRUE(TargetShown(0));
    EXPECT_TRUE(IsTargetColour(m_Run.Probe().Pixel(51, 729)));
    EXPECT_EQ(RGB_BACKGROUND, m_Run.Probe().Pixel(59, 721));
    for (int n = 1; n < 4; ++n)
        EXPECT_EQ(RGB_BACKGROUND, m_Run.Probe().Pixel(kCentre[n][0] + 17, kCentre[n][1] - 17)) << n;
    EXPECT_TRUE(m_Run.m_X.screenshot(ScreenshotDir() + "/four_point_target0.png"));

    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(TargetShown(n));
        if (n == 1) {
            // Half a press: the progress pie shows, for a person to look at.
            // The pen stays down meanwhile, however long the picture takes.
            ASSERT_TRUE(m_Run.Press(kRaw[n][0], kRaw[n][1], 40));
            {
                HeldPress hold(m_Daemon, kRaw[n][0], kRaw[n][1]);
                EXPECT_TRUE(m_Run.Probe().WaitForPixel(kCentre[n][0] - 12, kCentre[n][1] - 8, RGB_BLUE, 5000));
                EXPECT_TRUE(m_Run.m_X.screenshot(ScreenshotDir() + "/four_point_pressing_target1.png"));
            }
            ASSERT_TRUE(m_Run.Press(kRaw[n][0], kRaw[n][1], 40));
        } else {
            ASSERT_TRUE(m_Run.Press(kRaw[n][0], kRaw[n][1], 80));
        }
        ASSERT_TRUE(WaitForTarget(screen, n + 1));
        if (n < 3) {
            EXPECT_TRUE(TargetGone(n));
            EXPECT_TRUE(TargetShown(n + 1));
        }
        ASSERT_TRUE(m_Run.Lift());
    }
    ASSERT_TRUE(m_Run.WaitForEnd(30000));
    EXPECT_TRUE(m_Run.Probe().WaitForNoOverrideWindow(5000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_Updated);

    // Requests in order: report format, screen number, area, report format,
    // then after the loop 0xC0000000, the corners, the 64 EEPROM reads, the
    // writes of words 0-7 and the checksum, SyncModuleData, report format 0.
    std::vector<std::pair<int, int>> expected = {{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F},
                                                 {0x00, 0x3D}, {0x00, 0x3D}, {0x00, 0x31}};
    for (int a = 0; a < 64; ++a)
        expected.emplace_back(0x43, a);
    for (int a = 0; a < 8; ++a)
        expected.emplace_back(0x42, a);
    expected.emplace_back(0x42, 63);
    expected.emplace_back(0x00, 0x43);
    expected.emplace_back(0x00, 0x3D);
    EXPECT_EQ(expected, m_Run.RequestCodes());
    EXPECT_EQ(kRunFormats, m_Daemon.BranchHistory());

    const std::array<int16_t, 8> sent = CornerValues(m_Daemon.CalInfo());
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(static_cast<int16_t>(kCorners[a]), sent[a]) << "corner " << a;
    ExpectCornersStoredInEeprom();
    EXPECT_EQ(1, m_Daemon.SyncCount());

    // The port stays as the screen found it, without the screen's hook.
    EXPECT_EQ(1, m_Run.Port().Running.load());
    EXPECT_EQ(nullptr, m_Run.Port().m_HookList.next);
}

TEST_F(Cal4p, EarlyLiftRestartsTheTargetAndEscapeCancelsWithoutWriting)
{
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_TRUE(TargetShown(0, 10000));

    // Lifted after 60 reports: target 0 is still the one shown.
    ASSERT_TRUE(m_Run.Press(9000, 9000, 60));
    ASSERT_TRUE(m_Run.Lift());
    SleepMs(300);
    EXPECT_EQ(0, screen.m_CurrentTarget.load());
    EXPECT_TRUE(TargetShown(0));
    EXPECT_EQ(RGB_BACKGROUND, m_Run.Probe().Pixel(kCentre[1][0] + 17, kCentre[1][1] - 17));

    // A full press captures it with nothing of the first press in it.
    ASSERT_TRUE(m_Run.Press(310, 260, 80));
    ASSERT_TRUE(WaitForTarget(screen, 1));
    ASSERT_TRUE(m_Run.Lift());
    ASSERT_TRUE(TargetShown(1));
    EXPECT_EQ(310, screen.m_RawX[0]);
    EXPECT_EQ(260, screen.m_RawY[0]);

    // Escape as a real key press.
    m_Run.Probe().PressKey(XK_Escape);
    ASSERT_TRUE(m_Run.WaitForEnd(30000));
    ExpectCancelledWithoutWriting(screen);
}

TEST_F(Cal4p, WindowFollowsTheAreaTheControllerReports)
{
    struct Case {
        tagrectinfo rect;
        int x, y, width, height;
    };
    const Case cases[] = {
        {{4, 0, 0, 0, 0, 0}, 512, 384, 512, 384},
        {{7, 0, 0, 0, 0, 0}, 512, 0, 512, 768},
        {{9, 0, 512, 1536, 512, 1536}, 256, 192, 512, 384},
        // An area the screen cannot hold is cut to it (here a rectangle 81
        // screens wide); one that does not meet the screen at all gives the
        // whole screen.
        {{9, 0, 0, 167773, 0, 2047}, 0, 0, 1024, 767},
        {{9, 0, 4000, 5000, 0, 2047}, 0, 0, 1024, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.rect.m_Mode << " l " << c.rect.m_Left << " r "
                                        << c.rect.m_Right << " t " << c.rect.m_Top);
        m_Daemon.SetRectInfo(c.rect);
        CCal4P& screen = *m_Run.Make<CCal4P>();
        m_Run.Begin(&screen);
        ASSERT_NO_FATAL_FAILURE(ExpectWindowAt(c.x, c.y, c.width, c.height));
        // Target 0 of the area, in window coordinates plus the window's place.
        const int tx = c.x + c.width * 102 / 2048;
        const int ty = c.y + c.height * 1945 / 2048;
        const int r = screen.ScaleSize();
        const int d = (r * 707 + 500) / 1000;  // a point on the circle at 45 degrees
        EXPECT_TRUE(TargetColourAt(tx + d, ty - d, 5000));
        m_Run.Finish(0);
        EXPECT_EQ(0, screen.m_Done.load());
        // The next run's window must not be confused with this one.
        ASSERT_TRUE(m_Run.Probe().WaitForNoOverrideWindow(5000));
    }
}

TEST_F(Cal4p, DisplayThatCannotBeOpenedEndsTheRunAfterTheScreenNumber)
{
    CCal4P screen(&m_Run.Port(), ":9999");
    EXPECT_EQ(0, screen.Run());
    EXPECT_EQ(0, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    EXPECT_EQ(nullptr, screen.m_pDisplay);
    EXPECT_EQ(0, screen.m_TimerRunning.load());
    EXPECT_EQ(1, screen.m_TimerTerminated.load());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3D}}),
              m_Run.RequestCodes());
    EXPECT_EQ((std::vector<uint32_t>{0xC0000002u, 0u}), m_Daemon.BranchHistory());
}

TEST_F(Cal4p, ScreenBuiltAndDeletedWithoutARunLeavesThePortAlone)
{
    {
        CCal4P* screen = new CCal4P(&m_Run.Port(), nullptr);
        EXPECT_STREQ(m_Run.Port().m_PortName, screen->m_PortName);
        EXPECT_EQ(nullptr, screen->m_pDisplay);
        EXPECT_EQ(0, screen->m_TimerRunning.load());
        CalMap* base = screen;
        delete base;
    }
    SleepMs(100);
    EXPECT_EQ(0u, m_Daemon.RequestCount());
    EXPECT_EQ(1, m_Run.Port().Running.load());
    EXPECT_EQ(nullptr, m_Run.Port().m_HookList.next);
}

// The last target's capture can end on the receive thread after Escape has
// ended the loop and before the callback is unregistered (the capture's beep
// holds the port lock that unregistering waits for). This screen plays that
// capture right after its loop: the cancel must still hold.
class LateCaptureScreen : public CCal4P {
public:
    LateCaptureScreen(CPort* port) : CCal4P(port, nullptr) {}
    void EventMessageLoop() override
    {
        CalMap::EventMessageLoop();
        for (int i = 0; i < 75; ++i)
            CalGetPointCallback(this, PenDown(), (3000ul << 16) | 3100ul);
        lateDone = m_Done.load();
    }
    int lateDone = 0;
};

TEST_F(Cal4p, CaptureEndingAfterEscapeWritesNothing)
{
    LateCaptureScreen& screen = *m_Run.Adopt(new LateCaptureScreen(&m_Run.Port()));
    screen.m_CurrentTarget.store(3);  // three targets already captured
    m_Run.Begin(&screen);
    ASSERT_TRUE(TargetShown(3, 10000));
    m_Run.Probe().PressKey(XK_Escape);
    ASSERT_TRUE(m_Run.WaitForEnd(30000));
    // The late capture did complete every target...
    EXPECT_EQ(1, screen.lateDone);
    EXPECT_EQ(4, screen.m_CurrentTarget.load());
    // ...but the run was cancelled: nothing written, outcome not done.
    ExpectCancelledWithoutWriting(screen);
}

// A controller that stops answering in the middle of the update: the word it
// does not return leaves the checksum undefined, so nothing is written, the
// update stops there and the run is not reported as done.
TEST_F(Cal4p, UnreadEepromWordStopsTheUpdateAndTheRunIsNotDone)
{
    m_Daemon.SetReplyFor(0x43, 20, {});  // word 20 never answered
    CCal4P& screen = *m_Run.Make<CCal4P>();
    ASSERT_NO_FATAL_FAILURE(RunToAFailedUpdate(screen));

    std::vector<std::pair<int, int>> expected = {{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F},
                                                 {0x00, 0x3D}, {0x00, 0x3D}, {0x00, 0x31}};
    for (int a = 0; a <= 20; ++a)
        expected.emplace_back(0x43, a);
    for (int retry = 0; retry < 2; ++retry)
        expected.emplace_back(0x43, 20);
    expected.emplace_back(0x00, 0x3D);
    EXPECT_EQ(expected, m_Run.RequestCodes());
    for (int a = 0; a < 64; ++a)
        EXPECT_EQ(Seeded(a), m_Daemon.Eeprom(a)) << "word " << a;
    EXPECT_EQ(0, m_Daemon.SyncCount());
}

// A data word whose write the controller carries out but never confirms:
// once its tries have passed the word is read back, found holding its new
// value, and the update goes on. The image is whole and good, and since it
// is the new one the run is done.
TEST_F(Cal4p, LostWriteAnswerIsReadBackAndTheRunIsDone)
{
    m_Daemon.SetReplyFor(0x42, 3, {});  // word 3 is written but never confirmed
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_NO_FATAL_FAILURE(CaptureAllTargets(screen));
    ASSERT_TRUE(m_Run.WaitForEnd(60000));
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_Updated);
    EXPECT_EQ(CalMap::CAL_UPDATE_STORED, screen.m_UpdateOutcome);

    std::vector<std::pair<int, int>> expected = {{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F},
                                                 {0x00, 0x3D}, {0x00, 0x3D}, {0x00, 0x31}};
    for (int a = 0; a < 64; ++a)
        expected.emplace_back(0x43, a);
    // Word 3 in its three tries, then read back; the others once, the
    // checksum last.
    for (int a : {0, 1, 2, 3, 3, 3})
        expected.emplace_back(0x42, a);
    expected.emplace_back(0x43, 3);
    for (int a : {4, 5, 6, 7, 63})
        expected.emplace_back(0x42, a);
    expected.emplace_back(0x00, 0x43);
    expected.emplace_back(0x00, 0x3D);
    EXPECT_EQ(expected, m_Run.RequestCodes());
    EXPECT_EQ(1, m_Daemon.SyncCount());
    ExpectCornersStoredInEeprom();
}

// A stored image whose checksum is bad already (the controller ignores it):
// the four-point image would keep words 8-62 as read and seal them, words
// nobody can vouch for. The corners go to the controller's live data, as
// they always go first, but no EEPROM word is written, nothing is synced,
// and the run ends saying the stored image is damaged.
TEST_F(Cal4p, DamagedStoredImageIsNotRewritten)
{
    m_Daemon.SetEeprom(63, static_cast<uint16_t>(Seeded(63) + 1));
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_NO_FATAL_FAILURE(CaptureAllTargets(screen));
    ASSERT_TRUE(m_Run.WaitForEnd(60000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    EXPECT_EQ(CalMap::CAL_UPDATE_IMAGE_DAMAGED, screen.m_UpdateOutcome);
    EXPECT_TRUE(m_Run.RequestsWithCmd(0x42).empty()) << "an EEPROM word was written";
    EXPECT_EQ(0, m_Daemon.SyncCount());
    for (int a = 0; a < 63; ++a)
        EXPECT_EQ(Seeded(a), m_Daemon.Eeprom(a)) << "word " << a;
    EXPECT_EQ(static_cast<uint16_t>(Seeded(63) + 1), m_Daemon.Eeprom(63));
    const std::array<int16_t, 8> sent = CornerValues(m_Daemon.CalInfo());
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(static_cast<int16_t>(kCorners[a]), sent[a]) << "corner " << a;
    EXPECT_EQ(kRunFormats, m_Daemon.BranchHistory());
}

// A panel that reports one place wherever it is touched.
TEST_F(Cal4p, CornersThatDefineNoMappingAreNotStored)
{
    const uint16_t raw[4][2] = {{8000, 8000}, {8000, 8000}, {8000, 8000}, {8000, 8000}};
    RunToCornersThatAreNotStored(raw);
}

// A dead panel that reports one small spot: four corners within a 10 x 10
// raw square map one raw step to some 200 calibrated units.
TEST_F(Cal4p, CornersInsideATinySquareAreNotStored)
{
    const uint16_t raw[4][2] = {{8000, 8000}, {8009, 8001}, {8008, 8009}, {8001, 8008}};
    RunToCornersThatAreNotStored(raw);
}

// The two right-hand targets measured the other way round: the bottom and
// the top side of the corners cross, and the map would fold over itself.
TEST_F(Cal4p, FoldedCornersAreNotStored)
{
    const uint16_t raw[4][2] = {{kRaw[0][0], kRaw[0][1]},
                                {kRaw[2][0], kRaw[2][1]},
                                {kRaw[1][0], kRaw[1][1]},
                                {kRaw[3][0], kRaw[3][1]}};
    RunToCornersThatAreNotStored(raw);
}

// The 30-second idle timeout, once: nobody touches the screen.
TEST_F(Cal4p, ThirtyIdleSecondsEndTheRunWithoutResult)
{
    CCal4P& screen = *m_Run.Make<CCal4P>();
    const auto start = std::chrono::steady_clock::now();
    m_Run.Begin(&screen);
    ASSERT_TRUE(TargetShown(0, 10000));
    ASSERT_TRUE(m_Run.WaitForEnd(90000));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_GE(seconds, 30);
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(0, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_QuitSent.load());
    EXPECT_EQ(30, screen.m_IdleSeconds.load());
    EXPECT_EQ(kRunFormats, m_Daemon.BranchHistory());
    EXPECT_EQ(0, m_Daemon.SyncCount());
}

// A press whose reports stop without a pen-up (the daemon went away in the
// middle of it) counts as lifted after a second without reports: the pie
// goes, the same target starts over, and the idle count runs again to the
// idle end. Reports of the press that come after the lift are no press until
// a pen-up. The ticks are shortened once the last press is under way, so
// that the 30 idle ticks take 1.5 s.
TEST_F(Cal4p, PressWhoseReportsStopIsLiftedAndTheIdleEndComes)
{
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_TRUE(TargetShown(0, 10000));

    ASSERT_TRUE(m_Run.Press(9000, 9000, 40));
    ASSERT_TRUE(PieOfTargetZeroIs(RGB_BLUE));
    ASSERT_TRUE(WaitUntil([&] { return screen.m_Touching.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(PieOfTargetZeroIs(RGB_BACKGROUND));
    EXPECT_EQ(0, screen.m_Progress.load());
    EXPECT_EQ(0, screen.m_CurrentTarget.load());
    EXPECT_TRUE(TargetShown(0));

    // The press goes on: 40 more reports capture nothing (had the first
    // press gone on, its 15 samples and these 40 would have captured target
    // 0), and its pen-up leaves target 0 to start over.
    ASSERT_TRUE(m_Run.Press(9000, 9000, 40));
    ASSERT_TRUE(m_Run.Lift());
    ASSERT_TRUE(WaitUntil([&] { return screen.m_PressLifted.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(0, screen.m_CurrentTarget.load());
    EXPECT_EQ(0, screen.m_Progress.load());

    // A new press of 40 reports drops its first 25 and captures nothing.
    ASSERT_TRUE(m_Run.Press(9000, 9000, 40));
    ASSERT_TRUE(PieOfTargetZeroIs(RGB_BLUE));
    CalMap::SetTimerTick(50);
    ASSERT_TRUE(WaitUntil([&] { return screen.m_Touching.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(0, screen.m_CurrentTarget.load());

    // Nobody touches again: the idle end finishes the run without result.
    ASSERT_TRUE(m_Run.WaitForEnd(30000));
    EXPECT_TRUE(m_Run.Probe().WaitForNoOverrideWindow(5000));
    EXPECT_EQ(0, screen.m_CurrentTarget.load());
    EXPECT_EQ(1, screen.m_QuitSent.load());
    EXPECT_EQ(30, screen.m_IdleSeconds.load());
    ExpectCancelledWithoutWriting(screen);
}

// The same after the last capture: the stale press finishes the run as its
// pen-up would, and the corners are stored.
TEST_F(Cal4p, StalePressAfterTheLastCaptureFinishesAsItsPenUpWould)
{
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_NO_FATAL_FAILURE(CaptureAllTargets(screen, false));
    ASSERT_TRUE(m_Run.WaitForEnd(30000));
    EXPECT_TRUE(m_Run.Probe().WaitForNoOverrideWindow(5000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_Updated);
    EXPECT_EQ(1, m_Daemon.SyncCount());
    const std::array<int16_t, 8> sent = CornerValues(m_Daemon.CalInfo());
    const int16_t corners[8] = {300, 250, 3700, 200, 320, 3850, 3750, 3800};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], sent[i]) << "corner " << i;
    EXPECT_EQ(kRunFormats, m_Daemon.BranchHistory());
}

// Contact 1 rests at the centre of the panel for the whole run while contact
// 0 presses each corner, their reports interleaved as the controller sends
// them. The corners are contact 0's alone: the resting contact adds nothing
// to the average, begins no press while contact 0 moves between the
// targets, and its pen-up, while contact 0 holds the captured second target,
// arms no next target for the held press. The stale-press clock stands
// still, so no press counts as lifted however slow the machine.
TEST_F(Cal4p, SecondContactRestingOnThePanelIsNotAveragedIn)
{
    FakePressClock clock(10000);
    const uint16_t centre = 2000;
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(TargetShown(n, 10000));
        ASSERT_TRUE(m_Run.Report(PenDown(0), kRaw[n][0], kRaw[n][1]));
        for (int i = 0; i < 80; ++i) {
            ASSERT_TRUE(m_Run.Report(PenDown(1), centre, centre));
            ASSERT_TRUE(m_Run.Report(PenDown(0), kRaw[n][0], kRaw[n][1]));
        }
        ASSERT_TRUE(WaitForTarget(screen, n + 1));
        if (n == 1) {
            // Contact 1 lifts and touches again; contact 0 goes on pressing
            // and then lifts. Its pen-up, handled after every report before
            // it, shows that none of them captured target 2.
            ASSERT_TRUE(m_Run.Lift(centre, centre, 1));
            ASSERT_TRUE(m_Run.Report(PenDown(1), centre, centre));
            ASSERT_TRUE(m_Run.Press(kRaw[n][0], kRaw[n][1], 100));
            ASSERT_TRUE(m_Run.Lift(kRaw[n][0], kRaw[n][1]));
            ASSERT_TRUE(WaitUntil([&] { return screen.m_Touching.load() == 0; }, std::chrono::seconds(10)));
            EXPECT_EQ(2, screen.m_CurrentTarget.load());
            EXPECT_TRUE(TargetShown(2));
        } else {
            ASSERT_TRUE(m_Run.Lift(kRaw[n][0], kRaw[n][1]));
        }
        if (n < 3) {
            // Contact 1 alone while the user moves to the next target.
            ASSERT_TRUE(m_Run.Press(centre, centre, 100, 1));
        }
    }
    ASSERT_TRUE(m_Run.WaitForEnd(30000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_Updated);
    const std::array<int16_t, 8> sent = CornerValues(m_Daemon.CalInfo());
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(static_cast<int16_t>(kCorners[a]), sent[a]) << "corner " << a;
    ExpectCornersStoredInEeprom();
}

// Another client's keyboard grab, released when the object goes (also when a
// test stops half-way, so that the Escape that ends a run can get through).
class OtherClientGrab {
public:
    explicit OtherClientGrab(Display* display) : m_Display(display)
    {
        m_Held = XGrabKeyboard(m_Display, DefaultRootWindow(m_Display), False, GrabModeAsync,
                               GrabModeAsync, CurrentTime) == GrabSuccess;
    }
    ~OtherClientGrab() { Release(); }
    bool Held() const { return m_Held; }
    void Release()
    {
        if (!m_Held)
            return;
        XUngrabKeyboard(m_Display, CurrentTime);
        XSync(m_Display, False);
        m_Held = false;
    }

private:
    Display* m_Display;
    bool m_Held = false;
};

struct GrabCase {
    const char* name;
    std::function<CalMap*(CPort*)> make;
    uint32_t format;  // the screen's report-format word
};

// Another client holds the keyboard for longer than the screen retries its
// grab: Escape could never reach the screen (and the draw test has no idle
// end), so the run ends as one whose display cannot be opened: report format
// 0 after the set-up requests, no window left, neither quit nor done.
TEST_F(Cal4p, KeyboardHeldByAnotherClientEndsTheRunWithoutWindow)
{
    const GrabCase cases[] = {
        {"four points", [](CPort* p) -> CalMap* { return new CCal4P(p, nullptr); }, 0xC0000002u},
        {"nine points", [](CPort* p) -> CalMap* { return new CLinz9Cal(p, nullptr); }, 0x80000001u},
        {"draw test", [](CPort* p) -> CalMap* { return new CDrawTest(p, nullptr); }, 0x80000003u},
    };
    OtherClientGrab grab(m_Run.Probe().display());
    ASSERT_TRUE(grab.Held());
    for (const GrabCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_Daemon.ClearRequests();
        const size_t formatsBefore = m_Daemon.BranchHistory().size();
        CalMap* screen = m_Run.Adopt(c.make(&m_Run.Port()));
        m_Run.Begin(screen);
        if (!m_Run.WaitForEnd(20000)) {
            ADD_FAILURE() << "the run waits for a keyboard it never got";
            grab.Release();  // so that Escape ends it
        }
        m_Run.Finish(0);
        EXPECT_EQ(0, screen->m_Quit);
        EXPECT_EQ(0, screen->m_Done.load());
        EXPECT_EQ(nullptr, screen->m_pDisplay);
        EXPECT_EQ(nullptr, m_Run.Port().m_HookList.next);
        EXPECT_TRUE(m_Run.Probe().WaitForNoOverrideWindow(5000));
        EXPECT_EQ((std::vector<std::pair<int, int>>{{0x00, 0x3D}, {0x00, 0x46}, {0x00, 0x3F}, {0x00, 0x3D}}),
                  m_Run.RequestCodes());
        const std::vector<uint32_t> formats = m_Daemon.BranchHistory();
        EXPECT_EQ((std::vector<uint32_t>{c.format, 0u}),
                  std::vector<uint32_t>(formats.begin() + formatsBefore, formats.end()));
    }
}

// A grab held only for a moment: the screen gets the keyboard on a later try
// and runs as usual.
TEST_F(Cal4p, KeyboardFreedWhileTheScreenRetriesItsGrab)
{
    OtherClientGrab grab(m_Run.Probe().display());
    ASSERT_TRUE(grab.Held());
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    // The window is mapped before its grab is tried.
    ASSERT_NE(None, m_Run.Probe().WaitForOverrideWindow(10000));
    grab.Release();
    ASSERT_TRUE(TargetShown(0, 10000));
    m_Run.Probe().PressKey(XK_Escape);
    ASSERT_TRUE(m_Run.WaitForEnd(30000));
    ExpectCancelledWithoutWriting(screen);
}

// The tool told to end cancels its running screen from another thread. A
// cancel asked while the run still waits for the controller, before its
// window is up, wakes nothing: the loop must find it before its first wait.
// These runs have no timer thread, whose ticks would wake the loop too.
TEST_F(Cal4p, CancelAskedBeforeTheWindowIsUpEndsTheRunAsEscapeWould)
{
    m_Run.Port().m_DisableSessionTimer = 1;
    m_Daemon.SetMode(InprocDaemon::Late, 1000);
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_TRUE(m_Daemon.WaitForRequests(1, 5000));  // the first report format, held a second
    EXPECT_EQ(0, screen.m_WindowUp.load());
    screen.RequestCancel();
    ASSERT_TRUE(m_Run.WaitForEnd(20000));
    EXPECT_TRUE(m_Run.Probe().WaitForNoOverrideWindow(5000));
    ExpectCancelledWithoutWriting(screen);
}

// Asked while the loop waits for its next event: only the cancel can wake it.
TEST_F(Cal4p, CancelAskedWhileTheLoopWaitsEndsTheRunAsEscapeWould)
{
    m_Run.Port().m_DisableSessionTimer = 1;
    CCal4P& screen = *m_Run.Make<CCal4P>();
    m_Run.Begin(&screen);
    ASSERT_TRUE(TargetShown(0, 10000));
    screen.RequestCancel();
    ASSERT_TRUE(m_Run.WaitForEnd(10000));
    EXPECT_TRUE(m_Run.Probe().WaitForNoOverrideWindow(5000));
    ExpectCancelledWithoutWriting(screen);
}

// The tool told to end while the update runs. Until the first EEPROM word
// is written nothing is lost by stopping: a cancel asked before the update,
// or while it reads the image, ends it there with no word written and
// nothing taken over. Once a word is written the update goes to its end,
// every word and the checksum.
struct CancelDuringUpdateCase {
    const char* name;
    int pauseCmd;  // the daemon holds the first request with this CMD while the cancel is asked; -1: none
    bool stored;
};

class CancelBeforeUpdateScreen : public CCal4P {
public:
    explicit CancelBeforeUpdateScreen(CPort* port) : CCal4P(port, nullptr) {}
    int UpdateDriverCalInfo() override
    {
        RequestCancel();
        return CCal4P::UpdateDriverCalInfo();
    }
};

class Cal4pCancelDuringUpdate : public Cal4p, public ::testing::WithParamInterface<CancelDuringUpdateCase> {};

TEST_P(Cal4pCancelDuringUpdate, StopsOnlyBeforeTheFirstWord)
{
    const CancelDuringUpdateCase& c = GetParam();
    CCal4P* screen = c.pauseCmd < 0 ? m_Run.Adopt(new CancelBeforeUpdateScreen(&m_Run.Port()))
                                    : m_Run.Make<CCal4P>();
    if (c.pauseCmd >= 0)
        m_Daemon.PauseAt(static_cast<uint8_t>(c.pauseCmd));
    m_Run.Begin(screen);
    ASSERT_NO_FATAL_FAILURE(CaptureAllTargets(*screen));
    if (c.pauseCmd >= 0) {
        // The update is in the request the daemon holds: the cancel comes
        // while it waits, and only then does the daemon go on.
        ASSERT_TRUE(WaitUntil([&] { return m_Daemon.Paused(); }, std::chrono::seconds(30)));
        screen->RequestCancel();
        m_Daemon.Resume();
    }
    ASSERT_TRUE(m_Run.WaitForEnd(60000));
    EXPECT_EQ(1, screen->m_CancelRequested.load());
    EXPECT_EQ(1, screen->m_Quit);

    std::vector<int> writes;
    int reads = 0;
    for (const auto& code : m_Run.RequestCodes()) {
        if (code.first == 0x42)
            writes.push_back(code.second);
        reads += code.first == 0x43;
    }
    if (c.stored) {
        EXPECT_EQ(CalMap::CAL_UPDATE_STORED, screen->m_UpdateOutcome);
        EXPECT_EQ(1, screen->m_Done.load());
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 63}), writes);
        EXPECT_EQ(1, m_Daemon.SyncCount());
        ExpectCornersStoredInEeprom();
    } else {
        EXPECT_EQ(CalMap::CAL_UPDATE_STOPPED, screen->m_UpdateOutcome);
        EXPECT_EQ(0, screen->m_Done.load());
        EXPECT_TRUE(writes.empty());
        // The read under way when the cancel came is the last one.
        EXPECT_EQ(c.pauseCmd == 0x43 ? 1 : 0, reads);
        EXPECT_EQ(0, m_Daemon.SyncCount());
        for (int a = 0; a < 64; ++a)
            EXPECT_EQ(Seeded(a), m_Daemon.Eeprom(a)) << "word " << a;
    }
    EXPECT_EQ(kRunFormats, m_Daemon.BranchHistory());
}

INSTANTIATE_TEST_SUITE_P(Steps, Cal4pCancelDuringUpdate,
                         ::testing::Values(CancelDuringUpdateCase{"BeforeTheUpdate", -1, false},
                                           CancelDuringUpdateCase{"DuringTheReads", 0x43, false},
                                           CancelDuringUpdateCase{"AtTheFirstWrite", 0x42, true}),
                         [](const ::testing::TestParamInfo<CancelDuringUpdateCase>& info) {
                             return std::string(info.param.name);
                         });

// A stand-in whose rings hold one EEPROM write and 3 bytes more (a 36-byte
// ring keeps one byte free), its EEPROM seeded.
class Cal4pOnAStallingDaemon : public ::testing::Test {
protected:
    static InprocDaemon::Config SmallRings()
    {
        InprocDaemon::Config config;
        config.segmentSize = 12 + 36;
        return config;
    }
    void SetUp() override
    {
        for (int a = 0; a < 64; ++a)
            m_Daemon.SetEeprom(a, Seeded(a));
    }
    InprocDaemon m_Daemon{SmallRings()};
};

// A daemon that stalls at the first EEPROM write, on a tool-to-daemon ring
// that holds one EEPROM write and 3 bytes more: the write's second try fills
// the ring, the third finds no room, and only then does the daemon read
// again. Each request reaches it whole or not at all: the run stores its
// corners and their checksum, answered by the first try's late answer, and
// no other EEPROM word changes.
TEST_F(Cal4pOnAStallingDaemon, NoCutRequestSpoilsAnEepromWord)
{
    InprocDaemon& daemon = m_Daemon;
    ASSERT_TRUE(daemon.ok());
    WriteLogPort* port = nullptr;
    ScreenRun run(1024, 768, daemon, ScreenRun::WithProbe, [&](tagShareInfo* u2d, tagShareInfo* d2u) {
        port = new WriteLogPort(u2d, d2u);
        return port;
    });
    ASSERT_TRUE(run.ok()) << run.Error();
    CCal4P& screen = *run.Make<CCal4P>();
    daemon.PauseAt(0x42);
    ASSERT_TRUE(run.Start(&screen));
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(run.Capture(n, kRaw[n][0], kRaw[n][1])) << "target " << n;
    ASSERT_TRUE(WaitUntil([&] { return daemon.Paused(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return port->AnyWriteNotWhole(); }, std::chrono::seconds(60)));
    daemon.Resume();
    ASSERT_TRUE(run.WaitForEnd(60000));
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_Updated);

    // Every packet the daemon took is a request the tool wrote whole, in
    // the order written; the others were not written at all.
    std::vector<std::vector<uint8_t>> whole;
    for (const WriteLogPort::Entry& e : port->Writes()) {
        if (e.Whole())
            whole.emplace_back(e.m_Bytes.begin(), e.m_Bytes.begin() + 2 + e.m_Bytes[1]);
        else
            EXPECT_EQ(0, e.m_Written) << e.m_Written << " of " << e.m_Bytes.size() << " bytes written";
    }
    const std::vector<InprocDaemon::Request> got = daemon.Requests();
    ASSERT_EQ(whole.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(whole[i], got[i].raw) << "request " << i;

    ExpectCornersStoredIn(daemon);
}

// A daemon that stalls past a request's tries on a small ring, and reads
// again before the next request's tries have passed: it stops at the first
// EEPROM write (whose first try it has taken), the write's later tries and
// then all three tries of its read back find no room. Released right after
// the read back's last try, it carries out the stale writes; the read back
// itself never reached it. It took bytes, so it is not gone: the word is
// written again, its answer settles it, and the rest of the image and its
// checksum follow. The run is done and the image is the new one.
TEST_F(Cal4pOnAStallingDaemon, WordWhoseReadBackFoundNoRoomIsWrittenAgain)
{
    InprocDaemon& daemon = m_Daemon;
    ASSERT_TRUE(daemon.ok());
    WriteLogPort* port = nullptr;
    int readBacksWithoutRoom = 0;  // the requesting thread's alone
    ScreenRun run(1024, 768, daemon, ScreenRun::WithProbe, [&](tagShareInfo* u2d, tagShareInfo* d2u) {
        port = new WriteLogPort(u2d, d2u);
        port->AfterWrite([&](size_t, const WriteLogPort::Entry& e) {
            const bool readOfWord0 = e.m_Bytes.size() == 4 && e.m_Bytes[2] == 0x43 && e.m_Bytes[3] == 0;
            if (readOfWord0 && !e.Whole() && ++readBacksWithoutRoom == 3)
                daemon.Resume();
        });
        return port;
    });
    ASSERT_TRUE(run.ok()) << run.Error();
    CCal4P& screen = *run.Make<CCal4P>();
    daemon.PauseAt(0x42);
    ASSERT_TRUE(run.Start(&screen));
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(run.Capture(n, kRaw[n][0], kRaw[n][1])) << "target " << n;
    ASSERT_TRUE(run.WaitForEnd(120000));
    EXPECT_EQ(3, readBacksWithoutRoom);
    EXPECT_EQ(0, run.Port().DaemonGone());
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(CalMap::CAL_UPDATE_STORED, screen.m_UpdateOutcome);

    // Word 0: the first try, the second (carried out once the daemon read
    // again) and the write after the read back; the read back never came.
    std::vector<int> writes;
    for (const InprocDaemon::Request& r : daemon.Requests())
        if (r.cmd == 0x42)
            writes.push_back(r.sub);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 63}), writes);
    ExpectCornersStoredIn(daemon);
}

}  // namespace
