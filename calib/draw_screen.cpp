/*
 * Draws the draw test: DrawPointCallback unpacks each report's packed position and hands it to
 * DrawPoint, which keeps per-contact state in m_LastX, m_LastY and m_Active to join a contact's
 * reports into strokes and marks its first and last points with crosses. Contacts 30 and 31 draw
 * rectangles instead. OnDraw repaints the grid, the two blue hot cells and their labels, and wipes
 * every stroke. It runs on Expose, when the gesture starts or ends, and when a contact lifts
 * inside Clear. Lifting inside Quit queues the finish key press that ends the event loop.
 */
#include "calib/draw_screen.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>

#include "port/debug.h"
#include "port/records.h"

namespace {

// Stroke colour of contacts 0 to 4, as entries of m_Color.
const int StrokeColor[DRAW_CONTACTS] = {CALCOLOR_YELLOW, CALCOLOR_RED, CALCOLOR_BLACK, CALCOLOR_GREEN,
                                        CALCOLOR_BLUE};

// The hint texts of the two hot cells; not translated.
const char strClear[] = "Clear";
const char strQuit[] = "Quit";

// Pixel sizes: cross arm length and line width, and the width of strokes and gesture rectangles.
const int CrossRadius = 3;
const int CrossWidth = 1;
const int StrokeWidth = 2;

}  // namespace

extern "C" int DrawPointCallback(void* userData, unsigned long wParam, unsigned long lParam) {
    if (!userData) return 0;
    // Read back as the CalMap the pointer holds, then cast down, so any base offset is applied;
    // the screen must be a CDrawTest.
    CDrawTest* screen = static_cast<CDrawTest*>(static_cast<CalMap*>(userData));
    // X in the high half, Y in the low half; both are 14-bit values, so the
    // signed reading changes nothing for reports the daemon can send.
    int X = static_cast<int>(static_cast<long>(lParam) >> 16);
    // Example: lParam 0x012C00C8 gives X 300 and Y 200.
    int Y = static_cast<int16_t>(lParam & 0xFFFF);
    DBG_PRINTF(DBG_CAL, "(I) DrawPointCallback: state 0x%02lx X %d Y %d\n", wParam, X, Y);
    screen->DrawPoint(static_cast<int>(wParam), X, Y);
    return 1;
}

CDrawTest::CDrawTest(CPort* port, char const* displayName) : CalMap(port, displayName) { InitDrawTest(); }

CDrawTest::CDrawTest(char const* portName, char const* displayName) : CalMap(portName, displayName) {
    InitDrawTest();
}

CDrawTest::CDrawTest() : CalMap() { InitDrawTest(); }

CDrawTest::~CDrawTest() {}

// Every constructor runs this, so each contact's first down report draws a cross rather than a
// line from 0,0.
void CDrawTest::InitDrawTest() {
    for (int i = 0; i < DRAW_CONTACTS; ++i) {
        m_LastX[i] = 0;
        m_LastY[i] = 0;
        m_Active[i] = 0;
    }
}

// DoCalibration only logs and runs CalMap's version with this callback.
int CDrawTest::Run() { return DoCalibration(DrawPointCallback); }

int CDrawTest::DoCalibration(PointCallback callback) {
    DBG_PRINTF(DBG_CAL, "(I) CDrawTest::DoCalibration\n");
    return CalMap::DoCalibration(callback);
}

int CDrawTest::SetReportFormat() {
    if (!m_pPort) return 0;
    // Without a port nothing is asked; otherwise the port's answer to this format word is
    // returned.
    uint32_t format = REPORT_CALIBRATED;
    DBG_PRINTF(DBG_CAL, "(I) CDrawTest::SetReportFormat 0x%08x\n", static_cast<unsigned>(format));
    return m_pPort->SetBranchInfo(&format);
}

int CDrawTest::OnPoint() { return 1; }

int CDrawTest::DrawPoint(int state, int X, int Y) {
    // Example: state 0x09 is contact 2 down; 0x7C is contact 31 up.
    int contact = (state >> 2) & 0x1F;
    int down = state & 1;
    DBG_PRINTF(DBG_MULTI, "(I) DrawPoint: contact %d %s X %d Y %d\n", contact, down ? "down" : "up", X, Y);
    if (!m_pDisplay) return 0;
    // Five bits give contacts 0 to 31; past this test only 0 to 4 and the gesture's 30 and 31
    // remain, keeping StrokeColor's index in range.
    if (contact >= DRAW_CONTACTS && contact < DRAW_GESTURE_ANCHOR) return 0;

    DrawLock lock(this);
    // The positions are calibrated; the area is window-relative since the
    // window was created.
    int x = MapX(X);
    int y = MapY(Y);

    // Corner reports add rectangles from the anchor without erasing earlier ones; they stay until
    // the corner lifts. The anchor shares entry 0 with contact 0.
    if (contact == DRAW_GESTURE_ANCHOR || contact == DRAW_GESTURE_CORNER) {
        if (down && contact == DRAW_GESTURE_ANCHOR) {
            // The first finger wipes the screen and anchors the rectangle.
            OnDraw();
            m_LastX[0] = x;
            m_LastY[0] = y;
        } else if (down) {
            XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_YELLOW]);
            XSetLineAttributes(m_pDisplay, m_GC, StrokeWidth, LineSolid, CapRound, JoinRound);
            int left = x < m_LastX[0] ? x : m_LastX[0];
            int top = y < m_LastY[0] ? y : m_LastY[0];
            // Example: anchor (100,50) and corner (40,80) give left 40, top 50, width 60, height
            // 30.
            unsigned width = static_cast<unsigned>(std::abs(x - m_LastX[0]));
            unsigned height = static_cast<unsigned>(std::abs(y - m_LastY[0]));
            XDrawRectangle(m_pDisplay, m_Window, m_GC, left, top, width, height);
        } else if (contact == DRAW_GESTURE_CORNER) {
            // The second finger lifted: the rectangles go.
            OnDraw();
        }
        XFlush(m_pDisplay);
        return 1;
    }

    unsigned long color = m_Color[StrokeColor[contact]];
    if (down) {
        // A moving contact draws a segment from its last point; its first report draws a black
        // cross.
        if (m_Active[contact]) {
            XSetForeground(m_pDisplay, m_GC, color);
            XSetLineAttributes(m_pDisplay, m_GC, StrokeWidth, LineSolid, CapRound, JoinRound);
            XDrawLine(m_pDisplay, m_Window, m_GC, m_LastX[contact], m_LastY[contact], x, y);
        } else {
            DrawCross(x, y, CrossRadius, m_Color[CALCOLOR_BLACK], CrossWidth);
        }
        m_LastX[contact] = x;
        m_LastY[contact] = y;
        m_Active[contact] = 1;
    } else {
        // An up report without an earlier down draws nothing and only marks the contact inactive.
        if (m_Active[contact]) {
            DrawCross(x, y, CrossRadius, m_Color[CALCOLOR_RED], CrossWidth);
            // The closing segment keeps the width the cross left behind.
            XSetForeground(m_pDisplay, m_GC, color);
            XDrawLine(m_pDisplay, m_Window, m_GC, m_LastX[contact], m_LastY[contact], x, y);
            // Only the lift point is tested; Clear's repaint also wipes the segment just drawn.
            if (IsClear(x, y)) {
                DBG_PRINTF(DBG_MULTI, "(I) DrawPoint: Clear\n");
                OnDraw();
            }
            if (IsQuit(x, y)) {
                DBG_PRINTF(DBG_MULTI, "(I) DrawPoint: Quit\n");
                SendQuitEvent();
            }
        }
        m_Active[contact] = 0;
    }
    // Also sends a queued finish key press.
    XFlush(m_pDisplay);
    return 1;
}

int CDrawTest::IsClear(int x, int y) {
    int W = m_Right - m_Left;
    int H = m_Bottom - m_Top;
    // Example: a 800 x 600 area at 0,0 accepts x 101..199 and y 451..524, column 1 of row 6.
    return (m_Left + W / 8 < x && x < m_Left + W / 4 && m_Bottom - H / 4 < y && y < m_Bottom - H / 8) ? 1 : 0;
}

int CDrawTest::IsQuit(int x, int y) {
    int W = m_Right - m_Left;
    int H = m_Bottom - m_Top;
    // Same rows; for width 800, x 601..699 is column 6.
    return (m_Right - W / 4 < x && x < m_Right - W / 8 && m_Bottom - H / 4 < y && y < m_Bottom - H / 8) ? 1 : 0;
}

int CDrawTest::OnDraw() {
    if (!m_pDisplay) return 0;
    DrawLock lock(this);
    MakeAreaRelative();
    int W = m_Right;
    int H = m_Bottom;
    double cw = W * 0.125;
    double ch = H * 0.125;
    ClearWindow();

    XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_WHITE]);
    XSetLineAttributes(m_pDisplay, m_GC, 1, LineSolid, CapRound, JoinRound);
    for (int i = 0; i <= 8; ++i) {
        int yi = m_Top + static_cast<int>(i * ch);
        XDrawLine(m_pDisplay, m_Window, m_GC, m_Left, yi, m_Right, yi);
    }
    // The lines for i = 8 lie one pixel beyond the window; these two borders
    // are the visible right and bottom edges.
    XDrawLine(m_pDisplay, m_Window, m_GC, m_Right - 1, m_Bottom, m_Right - 1, m_Top);
    for (int i = 0; i <= 8; ++i) {
        int xi = m_Left + static_cast<int>(i * cw);
        XDrawLine(m_pDisplay, m_Window, m_GC, xi, m_Top, xi, m_Bottom);
    }
    XDrawLine(m_pDisplay, m_Window, m_GC, m_Right, m_Bottom - 1, m_Left, m_Bottom - 1);

    // The hot cells: column 1 (Clear) and column 6 (Quit) of row 6, inside
    // their grid lines.
    int cellW = static_cast<int>(cw) - 1;
    int cellH = static_cast<int>(ch) - 1;
    // Cells under two pixels are not filled.
    if (cellW > 0 && cellH > 0) {
        XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_BLUE]);
        int top = m_Top + static_cast<int>(6 * ch) + 1;
        XFillRectangle(m_pDisplay, m_Window, m_GC, m_Left + static_cast<int>(cw) + 1, top,
                       static_cast<unsigned>(cellW), static_cast<unsigned>(cellH));
        XFillRectangle(m_pDisplay, m_Window, m_GC, m_Left + static_cast<int>(6 * cw) + 1, top,
                       static_cast<unsigned>(cellW), static_cast<unsigned>(cellH));
    }
    DrawHintText();
    XFlush(m_pDisplay);
    return 1;
}

int CDrawTest::DrawHintText() {
    if (!m_pDisplay) return 0;
    int W = m_Right - m_Left;
    int H = m_Bottom - m_Top;
    XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_WHITE]);
    // Example: height 600 puts the baseline at 600 - 75 - 37 = 488, inside row 6 (450 to 525).
    int y = m_Bottom - H / 8 - H / 16;
    // The counts are the lengths of the two strings; width 800 starts "Clear" at 125 and "Quit" at
    // 625.
    XDrawString(m_pDisplay, m_Window, m_GC, m_Left + W / 8 + W / 32, y, strClear, 5);
    XDrawString(m_pDisplay, m_Window, m_GC, m_Right - W / 16 - W / 8 - W / 32, y, strQuit, 4);
    return 1;
}
