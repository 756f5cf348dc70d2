// CDrawTest: the draw-test screen.
//
// The controller sends calibrated points (report-format word 0x80000003) and
// each report is drawn at once on the receive thread: up to five contacts as
// strokes in five colours, and the two-finger gesture (contacts 30 and 31) as
// yellow rectangles. The window shows an 8 x 8 grid with two hot cells in row
// 6: lifting a contact inside "Clear" wipes the strokes, lifting it inside
// "Quit" ends the test. There is no timer thread, so no idle timeout, and the
// test never sets m_Done: it never writes calibration data.
#ifndef CALIB_DRAW_SCREEN_H
#define CALIB_DRAW_SCREEN_H

#include "calib/calmap.h"

// The draw test's point callback; userData is the screen. Returns 0 and does
// nothing for null user data, else draws the report and returns 1.
extern "C" int DrawPointCallback(void* userData, unsigned long wParam, unsigned long lParam);

// Contacts with a stroke of their own; 30 and 31 are the gesture's two fingers.
enum { DRAW_CONTACTS = 5, DRAW_GESTURE_ANCHOR = 30, DRAW_GESTURE_CORNER = 31 };

class CDrawTest : public CalMap {
public:
    CDrawTest(CPort* port, char const* displayName);
    CDrawTest(char const* portName, char const* displayName);
    CDrawTest();
    ~CDrawTest() override;

    int Run() override;
    int DoCalibration(PointCallback callback) override;
    int SetReportFormat() override;
    int OnDraw() override;
    int OnPoint() override;

    // Draws one report: state is the point packet's status byte (bit 0 set
    // while touching, bits 2-6 the contact), X and Y are calibrated positions.
    int DrawPoint(int state, int X, int Y);
    // 1 when the window pixel lies strictly inside the hot cell.
    int IsClear(int x, int y);
    int IsQuit(int x, int y);
    int DrawHintText();

    int m_LastX[DRAW_CONTACTS];   // last drawn point per contact; entry 0 also the gesture anchor
    int m_LastY[DRAW_CONTACTS];
    int m_Active[DRAW_CONTACTS];  // 1 from a contact's first down report to its up report

private:
    void InitDrawTest();
};

#endif
