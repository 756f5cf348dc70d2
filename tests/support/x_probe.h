// Looks at an X server from the outside, as a user would: finds the screen
// window a test has put up, reads pixels back and presses keys through XTest.
//
//   XProbe probe(x.display());
//   Window w = probe.WaitForOverrideWindow(5000);
//   probe.Geometry(w, &gx, &gy, &gw, &gh);
//   EXPECT_EQ(0x40C0C0u, probe.Pixel(10, 10));
//   probe.PressKey(XK_Escape);
#ifndef TESTS_SUPPORT_X_PROBE_H
#define TESTS_SUPPORT_X_PROBE_H

#include <X11/Xlib.h>

#include "tests/support/x_windows.h"

#include <string>

class XProbe {
public:
    explicit XProbe(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const { return m_Display != nullptr && m_Windows.ok(); }
    Display* display() const { return m_Display; }

    // A mapped, override-redirect child of the root window, or None after
    // timeoutMs without one.
    Window WaitForOverrideWindow(int timeoutMs);
    // True when no mapped override-redirect window is left within timeoutMs.
    bool WaitForNoOverrideWindow(int timeoutMs);
    // Position on the root window and size, as the server reports them.
    bool Geometry(Window w, int* x, int* y, int* width, int* height);

    // The root window's pixel at (x, y) as 0xRRGGBB.
    unsigned long Pixel(int x, int y);
    // Polls until the pixel is rgb or timeoutMs passes.
    bool WaitForPixel(int x, int y, unsigned long rgb, int timeoutMs);

    // One key press and release through XTest.
    void PressKey(unsigned long keysym);
    void PressKeycode(unsigned int keycode);
    void ReleaseKeycode(unsigned int keycode);
    // Moves the pointer to (x, y) on the root window and clicks button 1
    // there through XTest.
    void Click(int x, int y);
    // Gives the window the input focus, as a window manager would; false
    // when the window is gone.
    bool Focus(Window w);
    // Asks the window to close as a window manager does (WM_DELETE_WINDOW);
    // false when the window is gone.
    bool RequestClose(Window w);
    void Sync();

private:
    // The last mapped override-redirect child of the root window, or None.
    Window FindOverride();

    // Questions about windows that may vanish while they are asked.
    XWindows m_Windows;
    // Pixels and XTest input, which name no window but the root.
    Display* m_Display = nullptr;
};

// Sleeps the calling thread for ms milliseconds.
void SleepMs(int ms);

#endif
