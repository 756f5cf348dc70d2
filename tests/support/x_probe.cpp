#include "tests/support/x_probe.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

#include "tests/support/wait_until.h"

namespace {

// How often the waits below look again.
constexpr std::chrono::milliseconds kPoll(20);

}  // namespace

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

XProbe::XProbe(const std::string& display) : m_Windows(display)
{
    // Tests use Xlib from several threads (the screen's own connection is
    // shared by three); thread-safe mode must come before any connection.
    XInitThreads();
    m_Display = XOpenDisplay(display.c_str());
}

XProbe::~XProbe()
{
    if (m_Display)
        XCloseDisplay(m_Display);
}

Window XProbe::FindOverride()
{
    // The program under test may destroy a window between the walk and the
    // question about it: such a window is simply not counted.
    Window found = None;
    for (uint32_t child : m_Windows.Children(m_Windows.Root())) {
        XWindows::Attributes attributes;
        if (m_Windows.GetAttributes(child, &attributes) && attributes.m_OverrideRedirect && attributes.m_Viewable)
            found = child;
    }
    return found;
}

Window XProbe::WaitForOverrideWindow(int timeoutMs)
{
    if (!m_Display)
        return None;
    Window found = None;
    WaitUntil(
        [&] {
            found = FindOverride();
            return found != None;
        },
        std::chrono::milliseconds(timeoutMs), kPoll);
    return found;
}

bool XProbe::WaitForNoOverrideWindow(int timeoutMs)
{
    if (!m_Display)
        return false;
    // A broken connection finds no window either, and proves nothing.
    return WaitUntil([&] { return FindOverride() == None && m_Windows.ok(); }, std::chrono::milliseconds(timeoutMs),
                     kPoll);
}

bool XProbe::Geometry(Window w, int* x, int* y, int* width, int* height)
{
    if (!m_Display || w == None)
        return false;
    return m_Windows.Geometry(static_cast<uint32_t>(w), x, y, width, height);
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
    return WaitUntil([&] { return Pixel(x, y) == rgb; }, std::chrono::milliseconds(timeoutMs), kPoll);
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

bool XProbe::Focus(Window w)
{
    return m_Windows.Focus(static_cast<uint32_t>(w));
}

bool XProbe::RequestClose(Window w)
{
    return m_Windows.RequestClose(static_cast<uint32_t>(w));
}

void XProbe::Sync()
{
    if (m_Display)
        XSync(m_Display, False);
}
