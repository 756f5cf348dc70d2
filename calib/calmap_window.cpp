// The screen's window over the calibration area: its own display connection,
// the borderless override-redirect window with keyboard grab and invisible
// pointer, font, graphics context and colours, and the tear-down.
#include "calib/calmap.h"
#include "calib/display_loss.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>


namespace {

// The keyboard grab: tries, and the pause after a refused one.
const int kGrabTries = 20;
const useconds_t kGrabRetryUs = 50000;

const char* const ColorName[CALCOLOR_COUNT] = {"BLACK", "WHITE", "RED", "YELLOW",
                                                "GREEN", "BLUE", "#40C0C0"};

// X errors (a refused font, a colour, a window request) are recorded, never
// fatal: Xlib's default handler would end the process with the screen up.
std::atomic<int> g_XErrorCount{0};
std::atomic<int> g_LastXErrorCode{0};
XErrorHandler g_PreviousHandler = nullptr;
int g_HandlerUsers = 0;

int RecordXError(Display*, XErrorEvent* event)
{
    g_LastXErrorCode.store(event ? event->error_code : 0, std::memory_order_relaxed);
    g_XErrorCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Edge of the custom rectangle: a 2048-unit value scaled to pixels, held on
// the screen (0..pixels). The window can only cover what the screen shows:
// a rectangle that reaches beyond the screen is cut to it, since X refuses a
// window wider than its 16-bit sizes and a target beyond the edge cannot be
// touched; an edge on the screen keeps its value. The product is taken in 64
// bits so that a value outside 0..2047 cannot overflow.
int ScaleEdge(int32_t value, int pixels)
{
    const int64_t edge = static_cast<int64_t>(value) * pixels / 2048;
    return static_cast<int>(edge < 0 ? 0 : edge > pixels ? pixels : edge);
}

}  // namespace

int CalMap::XErrorCount()
{
    return g_XErrorCount.load(std::memory_order_relaxed);
}

int CalMap::LastXErrorCode()
{
    return g_LastXErrorCode.load(std::memory_order_relaxed);
}

int CalMap::CreatWindow()
{
    m_pDisplay = XOpenDisplay(m_DisplayName);
    if (!m_pDisplay)
        return 0;
    // Screens run one at a time, on the main thread.
    if (g_HandlerUsers++ == 0)
        g_PreviousHandler = XSetErrorHandler(RecordXError);
    // A server that goes away ends the run instead of the process.
    WatchDisplayLoss(m_pDisplay, this);

    // The controller names the touch screen; a number this display does not
    // have falls back to the default screen.
    if (m_ScreenNo < 0 || m_ScreenNo >= ScreenCount(m_pDisplay))
        m_ScreenNo = DefaultScreen(m_pDisplay);
    m_RootWindow = RootWindow(m_pDisplay, m_ScreenNo);

    CalcRect();

    XSetWindowAttributes attrs;
    attrs.background_pixel = BlackPixel(m_pDisplay, m_ScreenNo);
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | PointerMotionMask |
                       ButtonMotionMask | ExposureMask;
    attrs.override_redirect = True;
    attrs.cursor = CreateEmptyCursor();
    const unsigned long mask = CWBackPixel | CWOverrideRedirect | CWEventMask | CWCursor;

    const int width = m_Right - m_Left;
    const int height = m_Bottom - m_Top;
    m_Window = XCreateWindow(m_pDisplay, m_RootWindow, m_Left, m_Top,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             CopyFromParent, InputOutput, CopyFromParent, mask, &attrs);
    XMapWindow(m_pDisplay, m_Window);
    // A screen without its window, or without the keyboard, could never be
    // ended: its event loop would wait for events of a window that is not
    // there, or Escape would go to another client. Such a run ends as one
    // whose display cannot be opened, with the connection closed again.
    if (!WindowExists() || !GrabKeyboard()) {
        DestroyWindow();
        return 0;
    }

    LoadFont();
    CreateGC();
    AllocateColor();

    XSetWindowBackground(m_pDisplay, m_Window, m_Color[CALCOLOR_BACKGROUND]);
    XClearWindow(m_pDisplay, m_Window);

    m_Right = width;
    m_Bottom = height;
    m_Left = 0;
    m_Top = 0;
    return 1;
}

int CalMap::WindowExists()
{
    // A round trip: an error X met creating the window has reached the
    // error handler by now, and the window is then unknown to the server.
    XWindowAttributes attrs;
    return XGetWindowAttributes(m_pDisplay, m_Window, &attrs) != 0;
}

int CalMap::GrabKeyboard()
{
    // Another client may hold the keyboard for a moment (a menu, a key
    // combination of the desktop): the grab is tried for about a second.
    for (int attempt = 0;; ++attempt) {
        if (XGrabKeyboard(m_pDisplay, m_Window, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
            GrabSuccess)
            return 1;
        if (attempt + 1 >= kGrabTries)
            return 0;
        usleep(kGrabRetryUs);
    }
}

int CalMap::CalcRect()
{
    if (m_pPort)
        m_pPort->GetRectInfo(&m_RectInfo);
    if (!m_pDisplay)
        return 0;

    const int W = DisplayWidth(m_pDisplay, m_ScreenNo);
    const int H = DisplayHeight(m_pDisplay, m_ScreenNo);
    switch (m_RectInfo.m_Mode) {
    case 0: m_Left = 0;     m_Top = 0;     m_Right = W;     m_Bottom = H;     break;
    case 1: m_Left = W / 2; m_Top = 0;     m_Right = W;     m_Bottom = H / 2; break;
    case 2: m_Left = 0;     m_Top = 0;     m_Right = W / 2; m_Bottom = H / 2; break;
    case 3: m_Left = 0;     m_Top = H / 2; m_Right = W / 2; m_Bottom = H;     break;
    case 4: m_Left = W / 2; m_Top = H / 2; m_Right = W;     m_Bottom = H;     break;
    case 5: m_Left = 0;     m_Top = 0;     m_Right = W;     m_Bottom = H / 2; break;
    case 6: m_Left = 0;     m_Top = H / 2; m_Right = W;     m_Bottom = H;     break;
    case 7: m_Left = W / 2; m_Top = 0;     m_Right = W;     m_Bottom = H;     break;
    case 8: m_Left = 0;     m_Top = 0;     m_Right = W / 2; m_Bottom = H;     break;
    case 9:
        if (m_RectInfo.m_Left == 0 && m_RectInfo.m_Right == 0 && m_RectInfo.m_Top == 0 &&
            m_RectInfo.m_Bottom == 0) {
            m_RectInfo.m_Right = 2047;
            m_RectInfo.m_Bottom = 2047;
        }
        m_Left = ScaleEdge(m_RectInfo.m_Left, W);
        m_Top = ScaleEdge(m_RectInfo.m_Top, H);
        m_Right = ScaleEdge(m_RectInfo.m_Right, W);
        m_Bottom = ScaleEdge(m_RectInfo.m_Bottom, H);
        break;
    default:
        break;
    }
    // X refuses a window without positive size: such an area (an unknown
    // mode, an inverted or empty rectangle, one that does not meet the
    // screen at all) falls back to the whole screen.
    if (m_Right - m_Left <= 0 || m_Bottom - m_Top <= 0) {
        m_Left = 0;
        m_Top = 0;
        m_Right = W;
        m_Bottom = H;
    }
    return 1;
}

int CalMap::ScaleSize()
{
    const int mode = m_RectInfo.m_Mode;
    if (mode == 0)
        return 24;
    if (mode >= 1 && mode <= 4)
        return 10;
    if (mode >= 5 && mode <= 8)
        return 12;
    if (mode != 9)
        return 7;
    const int64_t spanX = static_cast<int64_t>(m_RectInfo.m_Right) - m_RectInfo.m_Left;
    const int64_t spanY = static_cast<int64_t>(m_RectInfo.m_Bottom) - m_RectInfo.m_Top;
    if (spanX == 2047 && spanY == 2047)
        return 24;
    if (spanX == 0 && spanY == 0)
        return 24;
    const int64_t s = spanX < spanY ? spanX : spanY;
    if (s <= 512)
        return 7;
    if (s <= 1024)
        return 10;
    if (s <= 2046)
        return 12;
    return 7;
}

int CalMap::LoadFont()
{
    if (!m_pDisplay)
        return 0;
    m_pFont = XLoadQueryFont(m_pDisplay, m_RectInfo.m_Mode == 0 ? "12x24" : "fixed");
    return m_pFont != nullptr;
}

int CalMap::CreateGC()
{
    if (!m_pDisplay)
        return 0;
    m_GC = XCreateGC(m_pDisplay, m_Window, 0, nullptr);
    SetFont();
    XSetLineAttributes(m_pDisplay, m_GC, 5, LineSolid, CapRound, JoinRound);
    return 1;
}

int CalMap::SetFont()
{
    if (!m_pDisplay || !m_pFont)
        return 0;
    XSetFont(m_pDisplay, m_GC, m_pFont->fid);
    return 1;
}

int CalMap::AllocateColor()
{
    if (!m_pDisplay)
        return 0;
    Colormap cmap = DefaultColormap(m_pDisplay, m_ScreenNo);
    for (int i = 0; i < CALCOLOR_COUNT; ++i) {
        XColor color = XColor();
        if (XParseColor(m_pDisplay, cmap, ColorName[i], &color) &&
            XAllocColor(m_pDisplay, cmap, &color)) {
            m_Color[i] = color.pixel;
        } else {
            // A colour the server cannot give: black for black, white for the
            // rest, so targets and lines stay visible on the background.
            m_Color[i] = i == CALCOLOR_BLACK ? BlackPixel(m_pDisplay, m_ScreenNo)
                                             : WhitePixel(m_pDisplay, m_ScreenNo);
        }
    }
    return 1;
}

Cursor CalMap::CreateEmptyCursor()
{
    if (!m_pDisplay)
        return None;
    static const char zero = 0;
    Pixmap source = XCreateBitmapFromData(m_pDisplay, m_RootWindow, &zero, 1, 1);
    Pixmap maskMap = XCreateBitmapFromData(m_pDisplay, m_RootWindow, &zero, 1, 1);
    XColor black = XColor();
    Cursor cursor = XCreatePixmapCursor(m_pDisplay, source, maskMap, &black, &black, 0, 0);
    XFreePixmap(m_pDisplay, source);
    XFreePixmap(m_pDisplay, maskMap);
    return cursor;
}

int CalMap::UnLoadFont()
{
    if (!m_pDisplay || !m_pFont)
        return 0;
    XFreeFont(m_pDisplay, m_pFont);
    m_pFont = nullptr;
    return 1;
}

int CalMap::DestroyWindow()
{
    if (!m_pDisplay)
        return 0;
    // On a broken connection these calls send nothing and return at once.
    UnLoadFont();
    XUngrabKeyboard(m_pDisplay, CurrentTime);
    if (m_GC) {
        XFreeGC(m_pDisplay, m_GC);
        m_GC = nullptr;
    }
    // Closing the connection also ends the window, the cursor and the colours.
    // Watched until closed: closing a broken connection meets the error again.
    Display* display = m_pDisplay;
    XCloseDisplay(display);
    m_pDisplay = nullptr;
    UnwatchDisplayLoss(display);
    if (g_HandlerUsers > 0 && --g_HandlerUsers == 0) {
        XSetErrorHandler(g_PreviousHandler);
        g_PreviousHandler = nullptr;
    }
    return 1;
}
