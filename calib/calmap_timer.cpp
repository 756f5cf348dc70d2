// The timer thread of a calibration run: once a second it counts an idle
// second and wakes the event loop with an Expose, so that the target blinks
// and the countdown bar advances; the 30th idle second sends the finish key
// press instead, which ends the run without a result. Each tick also lifts a
// press whose reports have stopped, so that its idle count can run.
//
// The thread waits for its tick on a condition with a timed wait on the
// monotonic clock: a stop request wakes it at once, so the run ends without
// waiting out the rest of a second.
#include "calib/calmap.h"

#include <sys/select.h>

#include <chrono>

#include "port/debug.h"

namespace {

const int kIdleLimit = 30;
const int kStopPollUs = 10000;
const int kStopPolls = 100;
const int kDefaultTickMs = 1000;

std::atomic<int> g_TickMs{kDefaultTickMs};

void SleepMicroseconds(long us)
{
    timeval tv;
    tv.tv_sec = us / 1000000;
    tv.tv_usec = us % 1000000;
    select(0, nullptr, nullptr, nullptr, &tv);
}

// While the targets wait for touches no request is under way, so nothing
// else would notice a daemon that died. When its segments hint that it may
// have left, the event loop is asked to find out with a request (requests
// are the main thread's); the Expose wakes it. Called with the window lock
// held and the window up.
void AskDaemonCheck(CalMap* screen)
{
    if (!screen->m_pPort || !screen->m_PointHookUp.load(std::memory_order_acquire) ||
        screen->m_Done.load(std::memory_order_acquire) ||
        screen->m_QuitSent.load(std::memory_order_acquire) ||
        screen->m_DaemonCheckAsked.load(std::memory_order_acquire) ||
        !screen->m_pPort->Liveness().MayHaveLeft())
        return;
    DBG_PRINTF(DBG_PARSE, "TimerThreadRoutine: the daemon may have left, check asked\n");
    // Set before the event, so that the loop woken by it sees the ask.
    screen->m_DaemonCheckAsked.store(1, std::memory_order_release);
    screen->SendExposeEvent();
    if (screen->m_pDisplay)
        XFlush(screen->m_pDisplay);
}

// One tick after the wait: counts an idle second and sends its event.
void Tick(CalMap* screen)
{
    // First, so that a press lifted now counts this tick as idle.
    screen->LiftStalePress();
    // The test of m_WindowUp and the send are one step with respect to the
    // run's clearing of the flag (see DoCalibration).
    std::lock_guard<std::mutex> guard(screen->m_WindowMutex);
    if (!screen->m_WindowUp.load(std::memory_order_acquire))
        return;
    // Also while the pen is down: a daemon that died mid-press sends no
    // pen-up either.
    AskDaemonCheck(screen);
    if (screen->m_Done.load(std::memory_order_acquire) ||
        screen->m_QuitSent.load(std::memory_order_acquire) ||
        screen->m_Touching.load(std::memory_order_acquire))
        return;
    const int idle = screen->m_IdleSeconds.fetch_add(1, std::memory_order_acq_rel) + 1;
    DBG_PRINTF(DBG_PARSE, "TimerThreadRoutine: idle %d\n", idle);
    if (idle >= kIdleLimit) {
        screen->SendQuitEvent();
        if (screen->m_pDisplay)
            XFlush(screen->m_pDisplay);
        screen->m_QuitSent.store(1, std::memory_order_release);
    } else {
        screen->SendExposeEvent();
        if (screen->m_pDisplay)
            XFlush(screen->m_pDisplay);
    }
}

// Waits one tick, or less when a stop is requested; 1 when it was.
bool WaitForTickOrStop(CalMap* screen)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(g_TickMs.load(std::memory_order_relaxed));
    std::unique_lock<std::mutex> lock(screen->m_TimerMutex);
    return screen->m_TimerWake.wait_until(lock, deadline, [screen] {
        return screen->m_TimerStopPending.load(std::memory_order_acquire) != 0;
    });
}

}  // namespace

void CalMap::SetTimerTick(int ms)
{
    g_TickMs.store(ms > 0 ? ms : kDefaultTickMs, std::memory_order_relaxed);
}

extern "C" void* TimerThreadRoutine(void* arg)
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    CalMap* screen = static_cast<CalMap*>(arg);
    if (!screen)
        return nullptr;
    DBG_PRINTF(DBG_PARSE, "TimerThreadRoutine: starts\n");
    // The stop request is tested before every wait, and ends a wait under way.
    while (!WaitForTickOrStop(screen)) {
        Tick(screen);
        screen->m_TimerTicks.fetch_add(1, std::memory_order_acq_rel);
    }
    DBG_PRINTF(DBG_PARSE, "TimerThreadRoutine: ends\n");
    screen->m_TimerRunning.store(0, std::memory_order_release);
    screen->m_TimerStopPending.store(0, std::memory_order_release);
    // After this the thread touches nothing of the screen.
    screen->m_TimerTerminated.store(1, std::memory_order_release);
    return nullptr;
}

int CalMap::StartTimerThread()
{
    if (m_TimerRunning.load(std::memory_order_acquire)) {
        DBG_PRINTF(DBG_SETUP, "CalMap: timer thread already running\n");
        return 0;
    }
    m_TimerStopPending.store(0, std::memory_order_release);
    m_TimerTerminated.store(0, std::memory_order_release);
    m_TimerRunning.store(1, std::memory_order_release);
    if (pthread_create(&m_TimerThread, nullptr, TimerThreadRoutine, this) != 0) {
        m_TimerRunning.store(0, std::memory_order_release);
        m_TimerTerminated.store(1, std::memory_order_release);
        DBG_PRINTF(DBG_SETUP, "CalMap: timer thread not created\n");
        return 0;
    }
    DBG_PRINTF(DBG_SETUP, "CalMap: timer thread started\n");
    return 1;
}

int CalMap::StopTimerThread()
{
    if (!m_TimerRunning.load(std::memory_order_acquire) ||
        m_TimerTerminated.load(std::memory_order_acquire))
        return 0;
    {
        // Under the thread's wait mutex, so that the request cannot fall
        // between its test and the start of its wait.
        std::lock_guard<std::mutex> lock(m_TimerMutex);
        m_TimerStopPending.store(1, std::memory_order_release);
    }
    m_TimerWake.notify_all();
    int result = 0;
    for (int i = 0; i < kStopPolls; ++i) {
        SleepMicroseconds(kStopPollUs);
        if (m_TimerTerminated.load(std::memory_order_acquire)) {
            result = 1;
            break;
        }
    }
    while (!m_TimerTerminated.load(std::memory_order_acquire))
        SleepMicroseconds(kStopPollUs);
    m_TimerRunning.store(0, std::memory_order_release);
    pthread_join(m_TimerThread, nullptr);
    DBG_PRINTF(DBG_SETUP, "CalMap: timer thread stopped (%d)\n", result);
    return result;
}
