// The screen's own Xlib event loop and the two synthetic events with which
// the other threads wake it: an Expose (redraw) and a key press with the
// finish keycode (end of the loop).
#include "calib/calmap.h"

#include <X11/keysym.h>
#include <X11/Xutil.h>

#include "port/debug.h"

void CalMap::EventMessageLoop()
{
    DBG_PRINTF(DBG_PARSE, "CalMap: event loop starts\n");
    while (!m_Quit && m_pPort && m_pDisplay) {
        XEvent event;
        // The drawing lock is never held here: the receive thread may draw
        // while this thread waits.
        XNextEvent(m_pDisplay, &event);
        DBG_PRINTF(DBG_PARSE, "CalMap: event %d\n", event.type);
        if (m_DisplayLost.load(std::memory_order_acquire)) {
            // The X server went away: nobody saw the screen finish, so the
            // run ends as cancelled and writes nothing.
            DBG_PRINTF(DBG_PARSE, "CalMap: display connection lost\n");
            m_Quit = 1;
            m_Cancelled = 1;
            m_Done.store(0, std::memory_order_release);
            return;
        }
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
                m_Quit = 1;
                m_Cancelled = 1;
                m_Done.store(0, std::memory_order_release);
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
