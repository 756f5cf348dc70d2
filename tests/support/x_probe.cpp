#include "support/x_probe.h"

#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

XErrorHandler g_PreviousHandler = nullptr;

// A window the probe asks about can go away between the query of the root's
// children and the question (a screen that has just ended): that BadWindow is
// no fault of the test, and Xlib's default handler would end the test process
// for it. Every other error goes to the handler there was before.
int IgnoreVanishedWindow(Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow &&
        (event->request_code == X_GetWindowAttributes || event->request_code == X_TranslateCoords))
        return 0;
    return g_PreviousHandler ? g_PreviousHandler(display, event) : 0;
}

}  // namespace

XProbe::XProbe(const std::string& display)
{
    // Tests use Xlib from several threads (the screen's own connection is
    // shared by three); thread-safe mode must come before any connection.
    XInitThreads();
    static std::once_flag installed;
    std::call_once(installed, [] { g_PreviousHandler = XSetErrorHandler(IgnoreVanishedWindow); });
    m_Display = XOpenDisplay(display.c_str());
}

XProbe::~XProbe()
{
    if (m_Display)
        XCloseDisplay(m_Display);
}

namespace {

Window FindOverride(Display* d)
{
    Window root = DefaultRootWindow(d);
    Window rootRet = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(d, root, &rootRet, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(d, children[i], &attrs) && attrs.override_redirect &&
            attrs.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

}  // namespace

Window XProbe::WaitForOverrideWindow(int timeoutMs)
{
    if (!m_Display)
        return None;
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        Window w = FindOverride(m_Display);
        if (w != None)
            return w;
        SleepMs(20);
    }
    return None;
}

bool XProbe::WaitForNoOverrideWindow(int timeoutMs)
{
    if (!m_Display)
        return false;
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (FindOverride(m_Display) == None)
            return true;
        SleepMs(20);
    }
    return false;
}

bool XProbe::Geometry(Window w, int* x, int* y, int* width, int* height)
{
    if (!m_Display || w == None)
        return false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m_Display, w, &attrs))
        return false;
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(m_Display, w, attrs.root, 0, 0, &rx, &ry, &child);
    *x = rx;
    *y = ry;
    *width = attrs.width;
    *height = attrs.height;
    return true;
}

unsigned long XProbe::Pixel(int x, int y)
{
    if (!m_Display)
        return ~0ul;
    XImage* image = XGetImage(m_Display, DefaultRootWindow(m_Display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return ~0ul;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Xvfb's default visual is 24-bit TrueColor with 8 bits per channel.
    return p & 0xFFFFFFul;
}

bool XProbe::WaitForPixel(int x, int y, unsigned long rgb, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (Pixel(x, y) == rgb)
            return true;
        SleepMs(20);
    }
    return false;
}

void XProbe::PressKeycode(unsigned int keycode)
{
    XTestFakeKeyEvent(m_Display, keycode, True, CurrentTime);
    XFlush(m_Display);
}

void XProbe::ReleaseKeycode(unsigned int keycode)
{
    XTestFakeKeyEvent(m_Display, keycode, False, CurrentTime);
    XFlush(m_Display);
}

void XProbe::PressKey(unsigned long keysym)
{
    KeyCode code = XKeysymToKeycode(m_Display, keysym);
    PressKeycode(code);
    ReleaseKeycode(code);
}

void XProbe::Click(int x, int y)
{
    XTestFakeMotionEvent(m_Display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_Display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_Display, 1, False, CurrentTime);
    XFlush(m_Display);
}

void XProbe::Focus(Window w)
{
    XSetInputFocus(m_Display, w, RevertToParent, CurrentTime);
    XSync(m_Display, False);
}

void XProbe::RequestClose(Window w)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(m_Display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_Display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_Display, w, False, NoEventMask, &event);
    XFlush(m_Display);
}

void XProbe::Sync()
{
    if (m_Display)
        XSync(m_Display, False);
}
