// The screen's own Xlib event loop and the two synthetic events with which
// the other threads wake it: an Expose (redraw) and a key press with the
// finish keycode (end of the loop); and the cancel that another thread asks
// for when the tool is told to end.
#include "calib/calmap.h"

#include <X11/keysym.h>
#include <X11/Xutil.h>

#include "port/debug.h"

void CalMap::EventMessageLoop()
{
    DBG_PRINTF(DBG_PARSE, "CalMap: event loop starts\n");
    auto cancelRequested = [this] {
        if (!m_CancelRequested.load(std::memory_order_acquire))
            return false;
        DBG_PRINTF(DBG_PARSE, "CalMap: cancel requested\n");
        EndLoopCancelled();
        return true;
    };
    // The timer thread saw a hint that the daemon may be gone; the requests
    // are this thread's, so the loop finds out. A daemon found gone serves
    // no touches: the run ends as cancelled (its later requests return at
    // once) instead of waiting out the idle end for touches that never come.
    auto daemonGone = [this] {
        if (!m_DaemonCheckAsked.load(std::memory_order_acquire))
            return false;
        const bool gone = !m_pPort->Liveness().Check();
        m_DaemonCheckAsked.store(0, std::memory_order_release);
        if (gone) {
            DBG_PRINTF(DBG_PARSE, "CalMap: the daemon is gone\n");
            EndLoopCancelled();
        }
        return gone;
    };
    // A request of the run found the daemon gone before the loop (the window
    // still came up): no touch will come either.
    if (m_pPort && m_pPort->DaemonGone()) {
        DBG_PRINTF(DBG_PARSE, "CalMap: the daemon is gone before the loop\n");
        EndLoopCancelled();
        return;
    }
    while (!m_Quit && m_pPort && m_pDisplay) {
        // Tested before every wait: a cancel asked before the window was up
        // sent no event that would end the wait.
        if (cancelRequested())
            return;
        XEvent event;
        // The drawing lock is never held here: the receive thread may draw
        // while this thread waits.
        XNextEvent(m_pDisplay, &event);
        DBG_PRINTF(DBG_PARSE, "CalMap: event %d\n", event.type);
        if (m_DisplayLost.load(std::memory_order_acquire)) {
            // The X server went away: nobody saw the screen finish, so the
            // run ends as cancelled and writes nothing.
            DBG_PRINTF(DBG_PARSE, "CalMap: display connection lost\n");
            EndLoopCancelled();
            return;
        }
        // A cancel wins over the event that came with it, a finish key press
        // included: the tool is ending and stores nothing it was not already
        // storing.
        if (cancelRequested() || daemonGone())
            return;
        switch (event.type) {
        case KeyPress:
            // The keycode test comes first: a real key with the finish
            // keycode ends the screen like the synthetic finish signal.
            if (event.xkey.keycode == CAL_FINISH_KEYCODE) {
                m_Quit = 1;
                OnDraw();
                return;
            }
            if (XLookupKeysym(&event.xkey, 0) == XK_Escape) {
                EndLoopCancelled();
                return;
            }
            break;
        case Expose:
            OnDraw();
            break;
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
            // Touches come from the controller port, not from the pointer.
            DBG_PRINTF(DBG_SETUP, "CalMap: pointer event %d ignored\n", event.type);
            break;
        default:
            DBG_PRINTF(DBG_SETUP, "CalMap: event %d not handled\n", event.type);
            break;
        }
    }
}

void CalMap::EndLoopCancelled()
{
    m_Quit = 1;
    m_Cancelled = 1;
    m_Done.store(0, std::memory_order_release);
}

void CalMap::RequestCancel()
{
    m_CancelRequested.store(1, std::memory_order_release);
    // The test of m_WindowUp and the send are one step under the window
    // lock, as the timer thread's: the connection cannot close meanwhile,
    // and a window that comes up after the test finds the request set
    // before its loop first waits. The Expose only wakes the loop, which
    // then sees the request.
    std::lock_guard<std::mutex> guard(m_WindowMutex);
    if (!m_WindowUp.load(std::memory_order_acquire) || !m_pDisplay)
        return;
    SendExposeEvent();
    XFlush(m_pDisplay);
}

int CalMap::SendExposeEvent()
{
    if (!m_pDisplay)
        return 0;
    XEvent event = XEvent();
    event.xexpose.type = Expose;
    event.xexpose.display = m_pDisplay;
    event.xexpose.window = m_Window;
    event.xexpose.x = 0;
    event.xexpose.y = 0;
    event.xexpose.width = 0;
    event.xexpose.height = 0;
    event.xexpose.count = 0;
    return XSendEvent(m_pDisplay, m_Window, False, ExposureMask, &event);
}

int CalMap::SendQuitEvent()
{
    if (!m_pDisplay)
        return 0;
    XEvent event = XEvent();
    event.xkey.type = KeyPress;
    event.xkey.display = m_pDisplay;
    event.xkey.window = m_Window;
    event.xkey.root = None;
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.x = 1;
    event.xkey.y = 1;
    event.xkey.x_root = 1;
    event.xkey.y_root = 1;
    event.xkey.state = 0;
    event.xkey.keycode = CAL_FINISH_KEYCODE;
    event.xkey.same_screen = True;
    return XSendEvent(m_pDisplay, m_Window, False, KeyPressMask, &event);
}
