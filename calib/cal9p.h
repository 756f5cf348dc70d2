// CLinz9Cal: the 9-point linearisation screen.
//
// Nine targets on the 5 x 5 grid: the corners, the edge midpoints and the
// centre, touched bottom row first (left, middle, right), then the middle row,
// then the top row. The residuals of the sixteen grid points it does not
// measure are interpolated from the nine it does.
//
// The raw averages become a linearisation record (tagLinzInfo): the raw
// corners and, for every grid point, how far the position that the four
// corners predict lies from its true position. The controller gets the
// identity corners and the record, and both go into its EEPROM image.
#ifndef CALIB_CAL9P_H
#define CALIB_CAL9P_H

#include "calib/calmap.h"

class CLinz9Cal : public CalMap {
public:
    CLinz9Cal(CPort* port, char const* displayName);
    CLinz9Cal(char const* portName, char const* displayName);
    CLinz9Cal();
    ~CLinz9Cal() override;

    int Run() override;
    int DoCalibration(PointCallback callback) override;
    int SetReportFormat() override;
    int OnDraw() override;
    void CalCalInfo() override;
    int UpdateDriverCalInfo() override;
    int OnPoint() override;
    void SaveCurrentInput(int x, int y) override;

    tagLinzInfo m_LinzInfo;  // computed by CalCalInfo
    int m_RawX[25];          // raw averages by grid index; residuals after CalCalInfo
    int m_RawY[25];

private:
    void InitLinz9Cal();
};

#endif
