// A clock of the test's own for the calibration screens' stale-press check,
// in place of the monotonic clock while the object lives. Time stands still
// until the test moves it, so a press counts as lifted exactly when the test
// says that its quiet has lasted long enough, however late a loaded machine
// delivers the reports or runs the timer's ticks.
//
//   FakePressClock clock(10000);
//   ... a press, its last report at 10000 ...
//   clock.Set(10999);                 // 999 ms of quiet
//   screen.LiftStalePress() == 0
//   clock.Set(11000);
//   screen.LiftStalePress() == 1
//
// Reads() counts the readings since the last Set: a test that waits for the
// timer thread to look at the clock waits on it. One object at a time.
#ifndef TESTS_SUPPORT_FAKE_PRESS_CLOCK_H
#define TESTS_SUPPORT_FAKE_PRESS_CLOCK_H

#include <cstdint>
#include <mutex>

#include "calib/calmap.h"

class FakePressClock {
public:
    explicit FakePressClock(int64_t startMs)
    {
        Set(startMs);
        CalMap::SetPressClock(&FakePressClock::Now);
    }
    ~FakePressClock() { CalMap::SetPressClock(nullptr); }
    FakePressClock(const FakePressClock&) = delete;
    FakePressClock& operator=(const FakePressClock&) = delete;

    // The time the screens read from now on; the readings count from 0.
    void Set(int64_t ms)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_NowMs = ms;
        s_Reads = 0;
    }
    void Advance(int64_t ms)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_NowMs += ms;
        s_Reads = 0;
    }
    int64_t Ms() const
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_NowMs;
    }
    int Reads() const
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Reads;
    }

private:
    static int64_t Now()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        ++s_Reads;
        return s_NowMs;
    }

    static inline std::mutex s_Mutex;
    static inline int64_t s_NowMs = 0;
    static inline int s_Reads = 0;
};

#endif
