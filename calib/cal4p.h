// CCal4P: the four-point calibration screen.
//
// Four targets near the corners of the calibration area, touched in the order
// lower left, lower right, upper right, upper left. Their raw averages become
// the four calibration corners (tagCalInfo) that the controller uses to map
// its raw reports into the calibrated space; the corners are sent to the
// controller and stored in words 0 to 7 of its EEPROM image.
#ifndef CALIB_CAL4P_H
#define CALIB_CAL4P_H

#include "calib/calmap.h"

class CCal4P : public CalMap {
public:
    CCal4P(CPort* port, char const* displayName);
    CCal4P(char const* portName, char const* displayName);
    CCal4P();
    ~CCal4P() override;

    int Run() override;
    int DoCalibration(PointCallback callback) override;
    int SetReportFormat() override;
    int OnDraw() override;
    void CalCalInfo() override;
    int UpdateDriverCalInfo() override;
    int OnPoint() override;
    void SaveCurrentInput(int x, int y) override;

    tagCalInfo m_CalInfo;  // the corners computed by CalCalInfo
    int m_RawX[4];         // raw averages in touch order
    int m_RawY[4];

private:
    void InitCal4P();
};

#endif
