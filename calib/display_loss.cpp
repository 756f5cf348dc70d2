// Keeps a broken screen connection from ending the process; see
// display_loss.h.
#include "calib/display_loss.h"

#include <atomic>
#include <cstdint>

#include "calib/calmap.h"
#include "port/debug.h"

// Last: for the display lock of LockDisplay; it also defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// The watched connections, by address. Written on the main thread when a
// window comes and goes, read by the I/O error handler on whichever thread
// meets the broken connection.
const int kWatched = 4;
std::atomic<uintptr_t> g_Watched[kWatched];
int g_WatchCount = 0;  // main thread only
XIOErrorHandler g_PreviousIOHandler = nullptr;

bool IsWatched(Display* display)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(display);
    for (auto& slot : g_Watched)
        if (key != 0 && slot.load(std::memory_order_acquire) == key)
            return true;
    return false;
}

bool Replace(uintptr_t from, uintptr_t to)
{
    for (auto& slot : g_Watched) {
        uintptr_t expected = from;
        if (slot.compare_exchange_strong(expected, to, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

// Xlib's I/O error handler is one for the whole process. For a watched
// connection it returns, so that the connection's exit handler below runs in
// place of Xlib's exit; every other connection keeps the handler it had.
int ScreenIOError(Display* display)
{
    if (IsWatched(display))
        return 0;
    return g_PreviousIOHandler ? g_PreviousIOHandler(display) : 0;
}

// Runs instead of exit() on the thread that met the broken connection.
void ScreenIOErrorExit(Display* display, void* screen)
{
    DBG_PRINTF(DBG_PARSE, "CalMap: display connection broken\n");
    CalMap* s = static_cast<CalMap*>(screen);
    s->m_DisplayLost.store(1, std::memory_order_release);
    // Xlib leaves the event queue of a broken connection empty, and its wait
    // for the next event would then read past it: an event put back here
    // wakes the event loop, or is there for its next wait.
    XEvent event = XEvent();
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = s->m_Window;
    event.xclient.format = 32;
    XPutBackEvent(display, &event);
    // Xlib enters here holding the display's user lock, taken to keep the
    // other threads out while the process exits, and having dropped the
    // display lock that the call which met the error still holds and will
    // release. The process goes on: the user lock is given back, or the
    // timer and receive threads (this one with the port lock held) would
    // wait for it forever at their next call; the display lock is taken
    // again, so that the caller's release does not free another thread's.
    XUnlockDisplay(display);
    LockDisplay(display);
}

}  // namespace

void WatchDisplayLoss(Display* display, CalMap* screen)
{
    if (display == nullptr || !Replace(0, reinterpret_cast<uintptr_t>(display)))
        return;
    if (g_WatchCount++ == 0)
        g_PreviousIOHandler = XSetIOErrorHandler(ScreenIOError);
    XSetIOErrorExitHandler(display, ScreenIOErrorExit, screen);
}

void UnwatchDisplayLoss(Display* display)
{
    if (display == nullptr || !Replace(reinterpret_cast<uintptr_t>(display), 0))
        return;
    if (g_WatchCount > 0 && --g_WatchCount == 0) {
        XSetIOErrorHandler(g_PreviousIOHandler);
        g_PreviousIOHandler = nullptr;
    }
}
