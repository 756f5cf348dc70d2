// The timer thread of a calibration run without a display: which ticks count
// an idle second, the 30th second's finish key press, and a stop that wakes
// the thread in the middle of its tick.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "calib/cal4p.h"
#include "tests/support/wait_until.h"

namespace {

CPort* const kNoPort = nullptr;

// The timer thread without a display: its flags, and which ticks count. The
// ticks are 10 ms long. A phase in which nothing may count lasts until three
// more ticks have ended, so that two whole ticks at least looked at it.
TEST(CalMapTimer, CountsIdleSecondsOnlyWhileTheWindowIsUpAndThePenIsUp)
{
    struct ShortTicks {
        ShortTicks() { CalMap::SetTimerTick(10); }
        ~ShortTicks() { CalMap::SetTimerTick(0); }
    } shortTicks;
    CCal4P s(kNoPort, nullptr);
    const auto ticksPass = [&s](int ticks) {
        const int until = s.m_TimerTicks.load() + ticks;
        return WaitUntil([&] { return s.m_TimerTicks.load() >= until; }, std::chrono::seconds(10));
    };
    ASSERT_EQ(1, s.StartTimerThread());
    EXPECT_EQ(0, s.StartTimerThread());  // one thread per screen
    EXPECT_EQ(1, s.m_TimerRunning.load());
    EXPECT_EQ(0, s.m_TimerTerminated.load());

    // No window yet: ticks count nothing.
    ASSERT_TRUE(ticksPass(3));
    EXPECT_EQ(0, s.m_IdleSeconds.load());
    // Window up but the pen down: still nothing.
    s.m_Touching.store(1);
    s.m_WindowUp.store(1);
    ASSERT_TRUE(ticksPass(3));
    EXPECT_EQ(0, s.m_IdleSeconds.load());
    // Pen up once every target is captured: nothing either.
    s.m_Done.store(1);
    s.m_Touching.store(0);
    ASSERT_TRUE(ticksPass(3));
    EXPECT_EQ(0, s.m_IdleSeconds.load());
    // Pen up before the end: the seconds count, up to the 30th, which sends
    // the finish key press; no tick counts after it.
    s.m_Done.store(0);
    ASSERT_TRUE(WaitUntil([&] { return s.m_QuitSent.load() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(30, s.m_IdleSeconds.load());
    ASSERT_TRUE(ticksPass(3));
    EXPECT_EQ(30, s.m_IdleSeconds.load());
    s.m_WindowUp.store(0);

    // Stop returns only once the thread ended.
    EXPECT_EQ(1, s.StopTimerThread());
    EXPECT_EQ(0, s.m_TimerRunning.load());
    EXPECT_EQ(1, s.m_TimerTerminated.load());
    EXPECT_EQ(0, s.m_TimerStopPending.load());
    EXPECT_EQ(0, s.StopTimerThread());  // nothing left to stop
}

// A stop wakes the thread in the middle of its wait for the next tick: with
// a tick far longer than the stop's 100 polls of 10 ms, the stop still sees
// the thread end within them.
TEST(CalMapTimer, StopWakesTheThreadInTheMiddleOfItsTick)
{
    struct LongTick {
        LongTick() { CalMap::SetTimerTick(10 * 60 * 1000); }
        ~LongTick() { CalMap::SetTimerTick(0); }
    } tenMinutes;
    CCal4P s(kNoPort, nullptr);
    ASSERT_EQ(1, s.StartTimerThread());
    // Stopped at once, and again once the thread is surely in its wait.
    EXPECT_EQ(1, s.StopTimerThread());
    EXPECT_EQ(1, s.m_TimerTerminated.load());
    ASSERT_EQ(1, s.StartTimerThread());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1, s.StopTimerThread());
    EXPECT_EQ(0, s.m_TimerRunning.load());
    EXPECT_EQ(1, s.m_TimerTerminated.load());
    EXPECT_EQ(0, s.m_TimerStopPending.load());
}

}  // namespace
