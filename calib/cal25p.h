// CLinz25Cal: the 25-point linearisation screen.
//
// Every point of the 5 x 5 grid is a target, touched row by row from the
// bottom row up, each row from left to right.
//
// The raw averages become a linearisation record (tagLinzInfo): the raw
// corners and, for every grid point, how far the position that the four
// corners predict lies from its true position. The controller gets the
// identity corners and the record, and both go into its EEPROM image.
#ifndef CALIB_CAL25P_H
#define CALIB_CAL25P_H

#include "calib/calmap.h"

class CLinz25Cal : public CalMap {
public:
    CLinz25Cal(CPort* port, char const* displayName);
    CLinz25Cal(char const* portName, char const* displayName);
    CLinz25Cal();
    ~CLinz25Cal() override;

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
    void InitLinz25Cal();
};

#endif
