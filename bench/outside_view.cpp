/*
 * Records what an X server shows and what a log file gains, on one thread and on one clock. The
 * constructor connects to the display and listens for maps and unmaps of the root window's
 * children, and WatchFile adds an inotify watch on a file read from its end. Pump waits on both
 * descriptors and turns what arrives into Sighting records appended to m_Seen, stamped at arrival.
 * The waits scan m_Seen from a caller's mark and pump until a match or the deadline. WatchFile
 * must come before Mark for lines after the mark to be seen.
 */
#include "bench/outside_view.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

double NowSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds folded into one double, so differences of stamps give seconds
    // directly.
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

namespace {

// A window may be gone by the time its name is asked for (a splash screen,
// a box closed at once): the error is expected and harmless here.
int IgnoreXError(Display*, XErrorEvent*)
{
    // The handler is installed process-wide, so every protocol error, not only a vanished window,
    // is dropped.
    return 0;
}

}  // namespace

OutsideView::OutsideView(const std::string& display)
{
    // Called before any other Xlib call, as Xlib requires for use from several threads.
    XInitThreads();
    m_Display = XOpenDisplay(display.c_str());
    // On failure m_Display stays null: ok() reports it and Pump returns at once.
    if (!m_Display)
        return;
    XSetErrorHandler(IgnoreXError);
    // Top-level windows are children of the root window (Xvfb has no window
    // manager to reparent them): their maps and unmaps come from there.
    XSelectInput(m_Display, DefaultRootWindow(m_Display), SubstructureNotifyMask);
    // Round trip so that the selection is in force before the constructor returns; maps made
    // afterwards are not missed.
    XSync(m_Display, False);
}

OutsideView::~OutsideView()
{
    if (m_Display)
        XCloseDisplay(m_Display);
    if (m_File >= 0)
        close(m_File);
    if (m_Inotify >= 0)
        close(m_Inotify);
}

bool OutsideView::WatchFile(const std::string& path)
{
    // Non-blocking, so that the drain loop in Pump ends when the queue is empty instead of
    // blocking.
    m_Inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_File = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // On failure the descriptors already opened stay in the members and are closed by the
    // destructor.
    if (m_Inotify < 0 || m_File < 0 || inotify_add_watch(m_Inotify, path.c_str(), IN_MODIFY) < 0)
        return false;
    // Only what is appended from now on.
    return lseek(m_File, 0, SEEK_END) >= 0;
}

template <class Match>
bool OutsideView::WaitFor(size_t mark, double deadline, Sighting* seen, Match match)
{
    // next only moves forward, so each record is tested once however many times Pump runs.
    size_t next = mark;
    for (;;) {
        for (; next < m_Seen.size(); ++next) {
            if (match(m_Seen[next])) {
                *seen = m_Seen[next];
                return true;
            }
        }
        // Records already present are checked before the deadline, so a sighting recorded in time
        // is still found after the deadline has passed.
        if (NowSeconds() >= deadline)
            return false;
        Pump(deadline);
    }
}

bool OutsideView::WaitForMap(const std::string& name, size_t mark, double deadline, Sighting* seen)
{
    return WaitFor(mark, deadline, seen,
                   [&](const Sighting& s) { return s.m_Kind == Sighting::MAPPED && s.m_Text == name; });
}

bool OutsideView::WaitForUnmap(Window w, size_t mark, double deadline, Sighting* seen)
{
    return WaitFor(mark, deadline, seen,
                   [&](const Sighting& s) { return s.m_Kind == Sighting::UNMAPPED && s.m_Window == w; });
}

bool OutsideView::WaitForLine(const std::string& text, size_t mark, double deadline, Sighting* seen)
{
    return WaitFor(mark, deadline, seen, [&](const Sighting& s) {
        return s.m_Kind == Sighting::LINE && s.m_Text.find(text) != std::string::npos;
    });
}

void OutsideView::Pump(double deadline)
{
    if (!m_Display)
        return;
    // Events already read into Xlib's queue would not wake the poll.
    if (XPending(m_Display)) {
        TakeXEvents(NowSeconds());
        return;
    }
    // Slot 1 is left out of the poll when no file is watched.
    pollfd fds[2] = {{ConnectionNumber(m_Display), POLLIN, 0}, {m_Inotify, POLLIN, 0}};
    const int count = m_Inotify >= 0 ? 2 : 1;
    // At most 100 ms, at least 1 ms: a deadline 2.5 s away waits 100 ms, one 0.4 ms away or
    // already past waits 1 ms.
    const int waitMs = std::max(1, std::min(100, static_cast<int>((deadline - NowSeconds()) * 1000)));
    if (poll(fds, count, waitMs) <= 0)
        return;
    // Taken once after the wake, so a line and a window that arrive together get the same stamp.
    const double at = NowSeconds();
    if (count == 2 && (fds[1].revents & POLLIN)) {
        char events[4096];
        // The inotify records are drained and discarded; only the fact of a change matters, and
        // the file itself is read by TakeLines.
        while (read(m_Inotify, events, sizeof events) > 0) {
        }
        TakeLines(at);
    }
    if (fds[0].revents & POLLIN)
        TakeXEvents(at);
}

void OutsideView::TakeXEvents(double at)
{
    const Window root = DefaultRootWindow(m_Display);
    while (XPending(m_Display)) {
        XEvent event;
        XNextEvent(m_Display, &event);
        Sighting s;
        s.m_At = at;
        // Only notifications reported to the root, which are those of top-level windows; every
        // other event is dropped.
        if (event.type == MapNotify && event.xmap.event == root) {
            s.m_Kind = Sighting::MAPPED;
            s.m_Window = event.xmap.window;
            // Read at once, while the window may still exist; if it is gone the error is ignored
            // and the name is empty.
            s.m_Text = WindowName(s.m_Window);
        } else if (event.type == UnmapNotify && event.xunmap.event == root) {
            s.m_Kind = Sighting::UNMAPPED;
            s.m_Window = event.xunmap.window;
        } else {
            continue;
        }
        m_Seen.push_back(s);
    }
}

void OutsideView::TakeLines(double at)
{
    char buffer[8192];
    ssize_t n;
    // Reads up to the current end of the file; each '\n' closes a line. "ab\ncd" records "ab" and
    // keeps "cd" in m_Partial until its newline comes.
    while ((n = read(m_File, buffer, sizeof buffer)) > 0) {
        m_Partial.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = m_Partial.find('\n')) != std::string::npos) {
            Sighting s;
            s.m_Kind = Sighting::LINE;
            s.m_At = at;
            s.m_Text = m_Partial.substr(0, end);
            m_Seen.push_back(s);
            m_Partial.erase(0, end + 1);
        }
    }
}

std::string OutsideView::WindowName(Window w)
{
    std::string name;
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom utf8 = XInternAtom(m_Display, "UTF8_STRING", False);
    // The length is in 32-bit units, so at most 4096 bytes of _NET_WM_NAME are read as UTF-8, and
    // only 8-bit data is taken.
    if (XGetWindowProperty(m_Display, w, XInternAtom(m_Display, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 8)
        name.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    // Falls back to the older WM_NAME property when the window sets no _NET_WM_NAME.
    if (name.empty()) {
        char* old = nullptr;
        if (XFetchName(m_Display, w, &old) && old)
            name = old;
        if (old)
            XFree(old);
    }
    return name;
}
