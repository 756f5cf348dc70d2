// Four-point calibration corners.
//
// The four-point screen touches its targets in this order (touch order):
//   0 lower left, 1 lower right, 2 upper right, 3 upper left
// that is once around the area, counter-clockwise as seen on the screen.
// tagCalInfo holds the corners in a different order: lower left, lower right,
// upper left, upper right (x then y each), so the third target fills the last
// corner and the fourth target the third.
//
// The corners stay in the controller's raw units: no scaling, no sorting.
#ifndef CALC_CORNERS_H
#define CALC_CORNERS_H

#include <cstdint>

#include "port/records.h"

// The calibrated coordinate space is 0..2047 on each axis; the outer targets
// and the identity corners lie at 102 and 1945, 1843 apart.
enum {
    CAL_SPACE = 2048,
    CAL_LOW = 102,
    CAL_HIGH = 1945,
    CAL_SPAN = CAL_HIGH - CAL_LOW  // 1843
};

// The low 16 bits of v taken as a signed 16-bit value (two's complement).
// Raw averages lie below 16384, so for them this loses nothing.
int16_t LowSigned16(int v);

// Fills *info from the raw averages of the four targets, given in touch order
// (rawX[n], rawY[n] for target n). Targets never captured hold 0 and give 0.
void MakeCalInfo4P(const int rawX[4], const int rawY[4], tagCalInfo* info);

// The identity corners (102, 102), (1945, 102), (102, 1945), (1945, 1945) in
// tagCalInfo order; the linearisation screens send these as their corners.
void MakeIdentityCalInfo(tagCalInfo* info);

// The eight values of a tagCalInfo in its own order (lower-left x, y,
// lower-right x, y, upper-left x, y, upper-right x, y), and back.
void CalInfoToValues(const tagCalInfo* info, int16_t values[8]);
void CalInfoFromValues(const int16_t values[8], tagCalInfo* info);

#endif
