// Touch acceptance shared by the calibration screens: one averaged raw point
// per target out of the controller's stream of raw reports.
//
// Of each press the first 25 pen-down reports are dropped (the pen settles),
// the next 50 go to SaveCurrentInput; a press lifted before that restarts the
// same target, and the pen-up after the last target sends the finish key.
//
// The controller reports continuously while the pen is down, many times a
// second, so a press whose reports stop without a pen-up (the daemon died,
// the cable came out, the pen-up packet was lost) is taken for lifted after a
// second of quiet: a second is many report intervals, and short against the
// 30 s the idle end then needs. Without that the screen would wait for the
// pen-up for ever, since the idle count only runs while the pen is up.
//
// The quiet may also be a pause of a press that goes on: the reports resume
// at the same place and the pen-up comes later. Were those reports a new
// press, the one press would capture the next target as well, and the run
// would store one point's position for another's. So after a lift that no
// pen-up report made, pen-down reports are no press at all until a pen-up
// report has come: they capture nothing and draw no pie; they only keep the
// idle count at 0, since someone is touching the screen. A pen-up lost for
// good thus costs one press more: the next press only ends the old one, and
// the target is captured by the press after it.
//
// The panel may report more than one contact (bits 2-6 of the status byte),
// their reports interleaved: a second finger or the heel of the hand resting
// on the panel while the target is pressed. Averaged together they would put
// the target between the two, and the other contact's pen-up would end the
// press. So a press belongs to the contact whose pen-down began it: the
// reports of other contacts add no samples, draw nothing and end nothing;
// their pen-downs only keep the idle count at 0, since someone is touching
// the screen. A contact that is already down when no press holds the target
// (the resting finger once the press is lifted) begins no press either: a
// press begins with a contact's first pen-down after its pen-up, so the
// resting finger cannot take the next target while the user moves on to it.
#include "calib/calmap.h"

#include <atomic>
#include <chrono>

#include "port/debug.h"

namespace {

const int kProgressMax = 75;
const int kRestartSkip = 25;
// A press without a pen-down report for this long counts as lifted.
const int64_t kStalePressMs = 1000;
// Status byte of a pen-up report (bit 0 clear), without its contact.
const unsigned long kPenUpStatus = 0x80;
// The contact of a report: bits 2-6 of its status byte.
const int kContactShift = 2;
const unsigned long kContactMask = 0x1F;

int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<CalMap::PressClock> g_PressClock{nullptr};

int64_t NowMs()
{
    const CalMap::PressClock clock = g_PressClock.load(std::memory_order_acquire);
    return clock ? clock() : MonotonicMs();
}

}  // namespace

void CalMap::SetPressClock(PressClock clock)
{
    g_PressClock.store(clock, std::memory_order_release);
}

extern "C" int CalGetPointCallback(void* userData, unsigned long wParam, unsigned long lParam)
{
    CalMap* screen = static_cast<CalMap*>(userData);
    if (!screen)
        return 0;
    const int x = static_cast<int16_t>((lParam >> 16) & 0xFFFFu);
    const int y = static_cast<int16_t>(lParam & 0xFFFFu);
    DBG_PRINTF(DBG_PARSE, "CalGetPointCallback: status 0x%02lX x %d y %d\n", wParam, x, y);
    const int contact = static_cast<int>((wParam >> kContactShift) & kContactMask);
    const uint32_t contactBit = 1u << contact;

    if (wParam & 0x01) {
        // Someone is touching the screen, whichever contact it is.
        screen->m_IdleSeconds.store(0, std::memory_order_release);
        const bool wasDown = (screen->m_DownContacts & contactBit) != 0;
        screen->m_DownContacts |= contactBit;
        if (screen->m_PressContact < 0) {
            // A contact that was down already is no new press: a finger
            // that rested while another pressed, or a press taken for
            // lifted that goes on.
            if (wasDown)
                return 1;
            screen->m_PressContact = contact;
        } else if (contact != screen->m_PressContact) {
            // Another contact while a press holds the target.
            return 1;
        }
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
        // Taken after the capture's beep, so that the tone's length never
        // counts as quiet.
        screen->m_LastPenDownMs.store(NowMs(), std::memory_order_release);
        return 1;
    }

    // A real pen-up: this contact's next pen-down report may begin a press.
    screen->m_DownContacts &= ~contactBit;
    if (contact == screen->m_LiftedContact && screen->m_PressLifted.load(std::memory_order_acquire)) {
        // The press taken for lifted has ended; the lift did what this
        // pen-up would have done.
        screen->m_PressLifted.store(0, std::memory_order_release);
        screen->m_LiftedContact = -1;
        return 1;
    }
    if (screen->m_PressContact >= 0 && contact != screen->m_PressContact) {
        // Another contact lifted: the press goes on.
        return 1;
    }
    // The press ends; a pen-up while no press holds the target changes
    // nothing but the picture, since the last press's end already armed
    // the target.
    screen->m_PressContact = -1;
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

int CalMap::LiftStalePress()
{
    if (!m_pPort)
        return 0;
    // The lift changes the touch state as the callback does, under the same
    // port lock, so it never interleaves with a report on the receive thread.
    m_pPort->AcquireLock();
    int lifted = 0;
    // m_LastPenDownMs counts the reports of the press's own contact only:
    // another contact resting on the panel does not keep a press alive whose
    // own reports have stopped.
    if (m_PointHookUp.load(std::memory_order_acquire) && m_Touching.load(std::memory_order_acquire) &&
        m_PressContact >= 0 && NowMs() - m_LastPenDownMs.load(std::memory_order_acquire) >= kStalePressMs) {
        DBG_PRINTF(DBG_PARSE, "CalMap: press without reports, taken as lifted\n");
        const int contact = m_PressContact;
        // Exactly a pen-up of this press: the target restarts, or the next
        // one is armed, or after the last capture the screen finishes.
        CalGetPointCallback(this, kPenUpStatus | (static_cast<unsigned long>(contact) << kContactShift), 0);
        // Its pen-up has not come: reports of this press that go on are no
        // new press (its contact stays down) until it comes.
        m_DownContacts |= 1u << contact;
        m_LiftedContact = contact;
        m_PressLifted.store(1, std::memory_order_release);
        lifted = 1;
    }
    m_pPort->ReleaseLock();
    return lifted;
}
