// Questions about the windows on an X server that a test may ask while the
// program under test creates and destroys them. Every question goes over an
// XCB connection of its own as a checked request: a window that is gone by
// the time it is asked about (listed by the tree walk, destroyed before the
// next question) is an ordinary "not there" answer. No Xlib error handler is
// involved, so nothing else in the process that uses Xlib is affected.
//
//   XWindows windows(":5");
//   for (uint32_t w : windows.Children(windows.Root())) {
//       XWindows::Attributes a;
//       if (windows.GetAttributes(w, &a) && a.m_Viewable && a.m_OverrideRedirect) ...
//   }
#ifndef TESTS_SUPPORT_X_WINDOWS_H
#define TESTS_SUPPORT_X_WINDOWS_H

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

class XWindows {
public:
    // The display name as for XOpenDisplay: empty for the one DISPLAY names.
    explicit XWindows(const std::string& display);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    // False when the server could not be reached, or the connection broke.
    bool ok() const;
    uint32_t Root() const { return m_Root; }

    struct Attributes {
        bool m_OverrideRedirect = false;
        bool m_Viewable = false;  // mapped, and every ancestor mapped too
    };

    // The window's children, bottom to top; false (and none) when the
    // window is gone.
    bool Children(uint32_t window, std::vector<uint32_t>* children);
    std::vector<uint32_t> Children(uint32_t window);
    bool GetAttributes(uint32_t window, Attributes* attributes);
    // Position on the root window and size.
    bool Geometry(uint32_t window, int* x, int* y, int* width, int* height);
    // A format-32 property of the given type, at most maxValues values;
    // false when the window is gone or has no such property.
    bool Property32(uint32_t window, const std::string& name, uint32_t type, uint32_t maxValues,
                    std::vector<uint32_t>* values);
    // The atom of the name (made when there is none yet), 0 on failure.
    uint32_t Atom(const std::string& name);
    std::string AtomName(uint32_t atom);

    // Gives the window the input focus, as a window manager would.
    bool Focus(uint32_t window);
    // Sends the window manager's close request (WM_PROTOCOLS / WM_DELETE_WINDOW).
    bool RequestClose(uint32_t window);
    // Waits until the server has handled every request sent so far.
    bool Sync();

private:
    // XCB is thread-safe: each request's answer comes back by its own cookie.
    xcb_connection_t* m_Connection = nullptr;
    uint32_t m_Root = 0;
};

#endif
