// Touch acceptance and the four-point corners, driven straight through the
// point callback (no port, no display): what a stream of raw reports turns
// into, target by target.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "tests/calib/corner_values.h"
#include "tests/support/fake_press_clock.h"
#include "tests/support/wait_until.h"

namespace {

CPort* const kNoPort = nullptr;

const unsigned long kDown = 0x81;  // status byte: packet start, touching
const unsigned long kUp = 0x80;    // packet start, lifted

unsigned long Pos(int x, int y)
{
    return (static_cast<unsigned long>(x) << 16) | static_cast<unsigned long>(y);
}

class CalMapTouch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No console here: the beep is silent and takes no time.
        CBeep::SetDevicePath("/nonexistent/console");
    }
    void TearDown() override { CBeep::SetDevicePath(nullptr); }

    // One press of n pen-down reports at (x, y).
    void Press(CalMap& s, int n, int x, int y)
    {
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(1, CalGetPointCallback(&s, kDown, Pos(x, y)));
    }
    void Lift(CalMap& s) { EXPECT_EQ(1, CalGetPointCallback(&s, kUp, Pos(0, 0))); }
};

TEST_F(CalMapTouch, PressLengthDecidesWhetherTheTargetIsCaptured)
{
    struct Case {
        int reports;
        bool lift;
        int target;      // m_CurrentTarget afterwards
        int progress;    // m_Progress afterwards
        int skipping;    // m_Skipping afterwards
        int skipCount;   // m_SkipCount afterwards
    };
    const Case cases[] = {
        {24, false, 0, 24, 1, 1},    // still dropping the settling reports
        {25, false, 0, 25, 0, 0},    // the 25th report ends the skipping, is dropped
        {74, false, 0, 74, 0, 0},    // one sample short
        {74, true, 0, 0, 1, 25},     // lifted one short: the same target starts over
        {75, false, 1, 76, 0, 0},    // exactly 75: captured
        {75, true, 1, 0, 1, 25},     // captured, and the lift arms the next target
        {140, false, 1, 76, 0, 0},   // the rest of a long press changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reports << " reports, lift " << c.lift);
        CCal4P s(kNoPort, nullptr);
        Press(s, c.reports, 500, 600);
        if (c.lift)
            Lift(s);
        EXPECT_EQ(c.target, s.m_CurrentTarget.load());
        EXPECT_EQ(c.progress, s.m_Progress.load());
        EXPECT_EQ(c.skipping, s.m_Skipping);
        EXPECT_EQ(c.skipCount, s.m_SkipCount);
        EXPECT_EQ(c.target == 1 ? 500 : 0, s.m_RawX[0]);
        EXPECT_EQ(c.target == 1 ? 600 : 0, s.m_RawY[0]);
        EXPECT_EQ(c.lift ? 0 : 1, s.m_Touching.load());
        EXPECT_EQ(0, s.m_Done.load());
    }
}

TEST_F(CalMapTouch, AverageUsesReports26To75AndTruncates)
{
    CCal4P s(kNoPort, nullptr);
    // Settling reports far away must not enter the average.
    Press(s, 25, 9000, 9000);
    // 49 samples of (100, 2000) and one of (149, 2049): sums 5049 and
    // 100049, averages 100.98 and 2000.98, stored as 100 and 2000.
    Press(s, 49, 100, 2000);
    Press(s, 1, 149, 2049);
    // Reports after the capture are ignored.
    Press(s, 10, 16000, 16000);
    EXPECT_EQ(1, s.m_CurrentTarget.load());
    EXPECT_EQ(100, s.m_RawX[0]);
    EXPECT_EQ(2000, s.m_RawY[0]);
}

TEST_F(CalMapTouch, EarlyLiftRestartsTheSameTargetFromScratch)
{
    CCal4P s(kNoPort, nullptr);
    Press(s, 60, 7000, 7000);  // 35 samples summed, then lifted
    Lift(s);
    EXPECT_EQ(0, s.m_CurrentTarget.load());
    Press(s, 75, 300, 250);
    EXPECT_EQ(1, s.m_CurrentTarget.load());
    EXPECT_EQ(300, s.m_RawX[0]);  // nothing of the first press is left
    EXPECT_EQ(250, s.m_RawY[0]);
}

TEST_F(CalMapTouch, OnePressCapturesOneTargetOnly)
{
    CCal4P s(kNoPort, nullptr);
    Press(s, 300, 1234, 4321);
    EXPECT_EQ(1, s.m_CurrentTarget.load());
    EXPECT_EQ(0, s.m_RawX[1]);
}

TEST_F(CalMapTouch, LiftBeforeAnyPressKeepsTargetZeroSkipping)
{
    CCal4P s(kNoPort, nullptr);
    Lift(s);
    EXPECT_EQ(0, s.m_CurrentTarget.load());
    EXPECT_EQ(1, s.m_Skipping);
    EXPECT_EQ(25, s.m_SkipCount);
    EXPECT_EQ(0, s.m_QuitSent.load());
}

TEST_F(CalMapTouch, FourTargetsGiveTheCornersAndTheFinishWaitsForTheLift)
{
    CCal4P s(kNoPort, nullptr);
    const int raw[4][2] = {{300, 250}, {3700, 200}, {3750, 3800}, {320, 3850}};
    for (int n = 0; n < 4; ++n) {
        Press(s, 80, raw[n][0], raw[n][1]);
        if (n < 3) {
            EXPECT_EQ(0, s.m_Done.load());
            Lift(s);
        }
    }
    // Every target captured: done at once, but the finish key press waits
    // for the pen-up.
    EXPECT_EQ(4, s.m_CurrentTarget.load());
    EXPECT_EQ(1, s.m_Done.load());
    EXPECT_EQ(0, s.m_QuitSent.load());
    Lift(s);
    EXPECT_EQ(1, s.m_QuitSent.load());

    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(raw[n][0], s.m_RawX[n]);
        EXPECT_EQ(raw[n][1], s.m_RawY[n]);
    }
    s.CalCalInfo();
    // The third target (upper right) fills the last corner, the fourth the third.
    const int16_t expected[8] = {300, 250, 3700, 200, 320, 3850, 3750, 3800};
    const std::array<int16_t, 8> got = CornerValues(s.m_CalInfo);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], got[i]) << "corner value " << i;
}

TEST_F(CalMapTouch, PenDownResetsIdleCountAndLargestCoordinatesStayPositive)
{
    CCal4P s(kNoPort, nullptr);
    s.m_IdleSeconds.store(17);
    Press(s, 75, 16383, 16383);
    EXPECT_EQ(0, s.m_IdleSeconds.load());
    EXPECT_EQ(16383, s.m_RawX[0]);
    EXPECT_EQ(16383, s.m_RawY[0]);
    // A lift leaves the idle count alone.
    s.m_IdleSeconds.store(5);
    Lift(s);
    EXPECT_EQ(5, s.m_IdleSeconds.load());
}

// Status bytes of contact c (bits 2-6).
unsigned long DownOf(int c) { return kDown | static_cast<unsigned long>(c) << 2; }
unsigned long UpOf(int c) { return kUp | static_cast<unsigned long>(c) << 2; }

// Two contacts on the panel, their reports interleaved: a press belongs to
// the contact whose pen-down began it. The other contact adds no sample to
// the average and its pen-up ends nothing; once the press is lifted, the
// other contact, still resting, begins no press of its own. Contact 1 rests
// at the centre for the whole run in the first case; in the second the
// pressing contact is 3 and contact 0 rests, so it is not contact 0 that
// counts but the contact that began the press. The contact takes five bits
// of the status byte: contacts 16 and 0, and 31 and 15, differ only in the
// top one.
TEST_F(CalMapTouch, PressBelongsToTheContactThatBeganIt)
{
    struct Case {
        const char* what;
        int pressing, resting;
    };
    const Case cases[] = {
        {"contact 0 presses, contact 1 rests", 0, 1},   {"contact 3 presses, contact 0 rests", 3, 0},
        {"contact 0 presses, contact 16 rests", 0, 16}, {"contact 16 presses, contact 0 rests", 16, 0},
        {"contact 31 presses, contact 15 rests", 31, 15},
    };
    const int raw[4][2] = {{300, 250}, {3700, 200}, {3750, 3800}, {320, 3850}};
    const int centre[2] = {2000, 2000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCal4P s(kNoPort, nullptr);
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            // The corner first, then both contacts in turn.
            EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(c.pressing), Pos(raw[n][0], raw[n][1])));
            for (int i = 0; i < 80; ++i) {
                EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(c.resting), Pos(centre[0], centre[1])));
                if (i == 40) {
                    // The resting contact's reports do not feed the pie.
                    EXPECT_EQ(41, s.m_Progress.load());
                }
                EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(c.pressing), Pos(raw[n][0], raw[n][1])));
            }
            EXPECT_EQ(n + 1, s.m_CurrentTarget.load());
            if (n == 3) {
                // The resting contact's lift does not finish the run.
                EXPECT_EQ(1, CalGetPointCallback(&s, UpOf(c.resting), Pos(centre[0], centre[1])));
                EXPECT_EQ(0, s.m_QuitSent.load());
                EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(c.resting), Pos(centre[0], centre[1])));
            }
            EXPECT_EQ(1, CalGetPointCallback(&s, UpOf(c.pressing), Pos(raw[n][0], raw[n][1])));
            // The resting contact alone while the user moves to the next
            // target: it is no press.
            for (int i = 0; i < 100; ++i)
                EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(c.resting), Pos(centre[0], centre[1])));
            EXPECT_EQ(n + 1, s.m_CurrentTarget.load());
            EXPECT_EQ(0, s.m_Touching.load());
            EXPECT_EQ(0, s.m_Progress.load());
        }
        EXPECT_EQ(1, s.m_QuitSent.load());
        EXPECT_EQ(1, s.m_Done.load());
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(raw[n][0], s.m_RawX[n]) << "target " << n;
            EXPECT_EQ(raw[n][1], s.m_RawY[n]) << "target " << n;
        }
    }
}

// Another contact's reports while a press holds the target: its pen-down
// keeps the idle count at 0, since someone is touching the screen, but its
// pen-up neither restarts the target of a press that has not captured it
// yet nor arms the next target for the press that has. Once that contact is
// lifted, a new touch of it is a press again, after the held one's pen-up.
TEST_F(CalMapTouch, AnotherContactsPenUpEndsNoPress)
{
    {
        SCOPED_TRACE("before the capture");
        CCal4P s(kNoPort, nullptr);
        Press(s, 40, 500, 600);
        s.m_IdleSeconds.store(9);
        EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(1), Pos(2000, 2000)));
        EXPECT_EQ(0, s.m_IdleSeconds.load());
        s.m_IdleSeconds.store(9);
        EXPECT_EQ(1, CalGetPointCallback(&s, UpOf(1), Pos(2000, 2000)));
        EXPECT_EQ(9, s.m_IdleSeconds.load());
        EXPECT_EQ(1, s.m_Touching.load());
        EXPECT_EQ(40, s.m_Progress.load());
        EXPECT_EQ(0, s.m_Skipping);
        // 35 more reports of the press complete its 75.
        Press(s, 35, 500, 600);
        EXPECT_EQ(1, s.m_CurrentTarget.load());
        EXPECT_EQ(500, s.m_RawX[0]);
        EXPECT_EQ(600, s.m_RawY[0]);
    }
    {
        SCOPED_TRACE("after the capture");
        CCal4P s(kNoPort, nullptr);
        Press(s, 80, 500, 600);
        ASSERT_EQ(1, s.m_CurrentTarget.load());
        EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(2), Pos(2000, 2000)));
        EXPECT_EQ(1, CalGetPointCallback(&s, UpOf(2), Pos(2000, 2000)));
        // The held press goes on: it captures no second target.
        Press(s, 200, 500, 600);
        EXPECT_EQ(1, s.m_CurrentTarget.load());
        EXPECT_EQ(0, s.m_RawX[1]);
        EXPECT_EQ(76, s.m_Progress.load());
        // Contact 2 touches again while the press is held: still nothing.
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(2), Pos(700, 800)));
        EXPECT_EQ(1, s.m_CurrentTarget.load());
        Lift(s);
        EXPECT_EQ(0, s.m_Touching.load());
        // Contact 2 is still down from before: no press until it is lifted.
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(2), Pos(700, 800)));
        EXPECT_EQ(1, s.m_CurrentTarget.load());
        EXPECT_EQ(1, CalGetPointCallback(&s, UpOf(2), Pos(700, 800)));
        for (int i = 0; i < 75; ++i)
            EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(2), Pos(700, 800)));
        EXPECT_EQ(2, s.m_CurrentTarget.load());
        EXPECT_EQ(700, s.m_RawX[1]);
        EXPECT_EQ(800, s.m_RawY[1]);
    }
}

TEST_F(CalMapTouch, NullScreenIsRefused)
{
    EXPECT_EQ(0, CalGetPointCallback(nullptr, kDown, Pos(1, 1)));
}

// A press whose reports stop: on a port (the lift takes its lock), with the
// point callback registered and a clock that moves only when the test says.
class CalMapTouchStalePress : public CalMapTouch {
protected:
    const int64_t kStart = 100000;
    CPort m_Port{"stale"};
    FakePressClock m_Clock{kStart};
};

// A second without a pen-down report lifts the press, a millisecond less
// does not; every report starts the second of quiet again.
TEST_F(CalMapTouchStalePress, SecondOfQuietLiftsThePressAndLessDoesNot)
{
    CCal4P s(&m_Port, nullptr);
    ASSERT_NE(nullptr, s.RegisterPointHook(CalGetPointCallback));
    Press(s, 40, 500, 600);

    m_Clock.Set(kStart + 999);
    EXPECT_EQ(0, s.LiftStalePress());
    EXPECT_EQ(1, s.m_Touching.load());
    EXPECT_EQ(40, s.m_Progress.load());
    Press(s, 1, 500, 600);  // a report at kStart + 999
    m_Clock.Set(kStart + 1998);
    EXPECT_EQ(0, s.LiftStalePress());
    EXPECT_EQ(41, s.m_Progress.load());

    m_Clock.Set(kStart + 1999);
    EXPECT_EQ(1, s.LiftStalePress());
    // As a pen-up: no pie, the same target starts over.
    EXPECT_EQ(0, s.m_Touching.load());
    EXPECT_EQ(0, s.m_Progress.load());
    EXPECT_EQ(0, s.m_CurrentTarget.load());
    EXPECT_EQ(1, s.m_Skipping);
    EXPECT_EQ(25, s.m_SkipCount);
    EXPECT_EQ(1, s.m_PressLifted.load());
    // Lifted once only.
    m_Clock.Set(kStart + 9000);
    EXPECT_EQ(0, s.LiftStalePress());

    // Once the hook is gone the screen follows no pen: a press it was in
    // the middle of is never lifted, so no pen-up restarts or finishes
    // anything after the run.
    Lift(s);
    Press(s, 40, 500, 600);
    s.UnRegsterPointHook();
    m_Clock.Set(kStart + 20000);
    EXPECT_EQ(0, s.LiftStalePress());
    EXPECT_EQ(1, s.m_Touching.load());
    EXPECT_EQ(40, s.m_Progress.load());
    EXPECT_EQ(0, s.m_PressLifted.load());
}

// After the lift the reports of the press go on at the same place: they are
// no new press until a real pen-up, whether the press had captured its
// target or not. They capture nothing, draw no pie and are not lifted again,
// but someone is touching, so the idle count stays at 0. The press after
// the pen-up captures as any press does. The same holds for a pen-up lost
// for good: the next press only ends the old one.
TEST_F(CalMapTouchStalePress, ReportsThatGoOnAfterTheLiftAreNoPressUntilAPenUp)
{
    struct Case {
        const char* what;
        int reports;  // of the press that stalls
        int target;   // current target once it is lifted
    };
    const Case cases[] = {
        {"press lifted before its capture", 40, 0},
        {"press lifted after its capture", 80, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Clock.Set(kStart);
        CCal4P s(&m_Port, nullptr);
        ASSERT_NE(nullptr, s.RegisterPointHook(CalGetPointCallback));
        Press(s, c.reports, 500, 600);
        m_Clock.Advance(1600);
        ASSERT_EQ(1, s.LiftStalePress());

        s.m_IdleSeconds.store(4);
        Press(s, 200, 500, 600);  // long enough for a capture
        EXPECT_EQ(c.target, s.m_CurrentTarget.load());
        EXPECT_EQ(0, s.m_RawX[c.target]);
        EXPECT_EQ(0, s.m_Touching.load());
        EXPECT_EQ(0, s.m_Progress.load());
        EXPECT_EQ(0, s.m_IdleSeconds.load());
        m_Clock.Advance(5000);
        EXPECT_EQ(0, s.LiftStalePress());

        Lift(s);
        EXPECT_EQ(0, s.m_PressLifted.load());
        EXPECT_EQ(c.target, s.m_CurrentTarget.load());
        EXPECT_EQ(1, s.m_Skipping);
        EXPECT_EQ(25, s.m_SkipCount);
        EXPECT_EQ(0, s.m_QuitSent.load());

        Press(s, 75, 700, 800);
        EXPECT_EQ(c.target + 1, s.m_CurrentTarget.load());
        EXPECT_EQ(700, s.m_RawX[c.target]);
        EXPECT_EQ(800, s.m_RawY[c.target]);
        s.UnRegsterPointHook();
    }
}

// The second of quiet counts the press's own reports: another contact
// resting on the panel does not keep alive a press whose reports stopped.
// The lift is that contact's pen-up; its reports that go on are no press
// until its own pen-up, and the other contact's pen-up does not end that.
TEST_F(CalMapTouchStalePress, QuietCountsOnlyThePressOwnContact)
{
    CCal4P s(&m_Port, nullptr);
    ASSERT_NE(nullptr, s.RegisterPointHook(CalGetPointCallback));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(4), Pos(500, 600)));
    for (int ms = 100; ms <= 1000; ms += 100) {
        m_Clock.Set(kStart + ms);
        EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(1), Pos(2000, 2000)));
    }
    EXPECT_EQ(1, s.LiftStalePress());
    EXPECT_EQ(0, s.m_Touching.load());
    EXPECT_EQ(1, s.m_PressLifted.load());
    EXPECT_EQ(1, s.m_Skipping);
    EXPECT_EQ(25, s.m_SkipCount);

    // The lifted press goes on, and so does the resting contact: no press.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(4), Pos(500, 600)));
        EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(1), Pos(2000, 2000)));
    }
    EXPECT_EQ(0, s.m_CurrentTarget.load());
    EXPECT_EQ(0, s.m_Touching.load());
    EXPECT_EQ(1, CalGetPointCallback(&s, UpOf(1), Pos(2000, 2000)));
    EXPECT_EQ(1, s.m_PressLifted.load());
    EXPECT_EQ(1, CalGetPointCallback(&s, UpOf(4), Pos(500, 600)));
    EXPECT_EQ(0, s.m_PressLifted.load());

    for (int i = 0; i < 75; ++i)
        EXPECT_EQ(1, CalGetPointCallback(&s, DownOf(4), Pos(700, 800)));
    EXPECT_EQ(1, s.m_CurrentTarget.load());
    EXPECT_EQ(700, s.m_RawX[0]);
    EXPECT_EQ(800, s.m_RawY[0]);
    s.UnRegsterPointHook();
}

// The timer thread lifts the press at its first tick that finds the second
// of quiet over, and not at the ticks before.
TEST_F(CalMapTouchStalePress, TimerLiftsAtItsFirstTickAfterTheSecond)
{
    struct ShortTicks {
        ShortTicks() { CalMap::SetTimerTick(10); }
        ~ShortTicks() { CalMap::SetTimerTick(0); }
    } shortTicks;
    CCal4P s(&m_Port, nullptr);
    ASSERT_NE(nullptr, s.RegisterPointHook(CalGetPointCallback));
    Press(s, 40, 500, 600);
    ASSERT_EQ(1, s.StartTimerThread());

    // While the pen is down every tick looks at the clock: three of them
    // find 999 ms of quiet.
    m_Clock.Set(kStart + 999);
    ASSERT_TRUE(WaitUntil([&] { return m_Clock.Reads() >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(1, s.m_Touching.load());

    m_Clock.Set(kStart + 1000);
    ASSERT_TRUE(WaitUntil([&] { return s.m_Touching.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(1, m_Clock.Reads());  // the tick that looked lifted
    EXPECT_EQ(1, s.StopTimerThread());
    EXPECT_EQ(0, s.m_Progress.load());
    EXPECT_EQ(1, s.m_PressLifted.load());
    EXPECT_EQ(0, s.m_CurrentTarget.load());
    s.UnRegsterPointHook();
}

}  // namespace
