// Touch acceptance shared by the calibration screens: one averaged raw point
// per target out of the controller's stream of raw reports.
//
// Of each press the first 25 pen-down reports are dropped (the pen settles),
// the next 50 go to SaveCurrentInput; a press lifted before that restarts the
// same target, and the pen-up after the last target sends the finish key.
#include "calib/calmap.h"

#include "port/debug.h"

namespace {

const int kProgressMax = 75;
const int kRestartSkip = 25;

}  // namespace

extern "C" int CalGetPointCallback(void* userData, unsigned long wParam, unsigned long lParam)
{
    CalMap* screen = static_cast<CalMap*>(userData);
    if (!screen)
        return 0;
    const int x = static_cast<int16_t>((lParam >> 16) & 0xFFFFu);
    const int y = static_cast<int16_t>(lParam & 0xFFFFu);
    DBG_PRINTF(DBG_PARSE, "CalGetPointCallback: status 0x%02lX x %d y %d\n", wParam, x, y);

    if (wParam & 0x01) {
        screen->m_IdleSeconds.store(0, std::memory_order_release);
        screen->m_Touching.store(1, std::memory_order_release);
        int progress = screen->m_Progress.load(std::memory_order_acquire);
        if (progress <= kProgressMax - 1) {
            ++progress;
            screen->m_Progress.store(progress, std::memory_order_release);
            if (progress % 3 == 0 || progress == kProgressMax - 1) {
                screen->SendExposeEvent();
                if (screen->m_pDisplay)
                    XFlush(screen->m_pDisplay);
            }
        }
        if (screen->m_Skipping) {
            if (screen->m_SkipCount > 0 && --screen->m_SkipCount == 0) {
                screen->m_Skipping = 0;
                screen->m_SumX = 0;
                screen->m_SumY = 0;
                screen->m_SampleCount = 0;
            }
        } else if (screen->m_SampleCount < screen->m_SamplesWanted) {
            screen->SaveCurrentInput(x, y);
        }
        return 1;
    }

    screen->m_Touching.store(0, std::memory_order_release);
    screen->m_Progress.store(0, std::memory_order_release);
    screen->SendExposeEvent();
    if (screen->m_pDisplay)
        XFlush(screen->m_pDisplay);
    if (screen->m_SampleCount < screen->m_SamplesWanted) {
        // Lifted before the target was captured: the same target starts over.
        screen->m_SkipCount = kRestartSkip;
        screen->m_Skipping = 1;
        screen->m_SampleCount = 0;
    } else if (screen->m_CurrentTarget.load(std::memory_order_acquire) < screen->m_TargetCount) {
        screen->m_Skipping = 1;
        screen->m_SkipCount = kRestartSkip;
    } else {
        screen->SendQuitEvent();
        if (screen->m_pDisplay)
            XFlush(screen->m_pDisplay);
        screen->m_QuitSent.store(1, std::memory_order_release);
    }
    return 1;
}
