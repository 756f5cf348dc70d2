// The linearisation table of the 9- and 25-point screens.
//
// Grid convention: 25 grid points, grid index g = row * 5 + column, column 0
// the left column, row 0 the BOTTOM row; columns and rows lie at 102, 512,
// 1024, 1536 and 1945 of the calibrated space, y counted upward. The raw
// arrays (rawX[g], rawY[g]) are indexed by grid index, whatever the touch
// order:
//   25-point screen: targets 0..24 are grid points 0..24 (bottom row left to
//                    right first, the top row last);
//   9-point screen:  targets 0..8 are grid points 0, 2, 4, 10, 12, 14, 20, 22,
//                    24; the other sixteen entries are not read.
//
// The result, tagLinzInfo: the raw averages of grid points 0, 4, 20 and 24 as
// corner header (tagCalInfo order), then for every grid point the residual
// (dx, dy) = position given by the two-triangle map of the four corners minus
// the point's true position, clamped to -127..127 by each value and stored
// column by column: residual-table entry k = column * 5 + row.
//
// The arithmetic reproduces the controller's integer map exactly, with every
// truncation toward zero in its place; intermediate products are formed in 64
// bits so that wide corner spans do not wrap, and positions and residuals are
// limited to the 32-bit range before the clamp.
#ifndef CALC_LINEARISATION_H
#define CALC_LINEARISATION_H

#include <cstdint>

#include "port/records.h"

enum {
    LINZ_GRID = 5,
    LINZ_POINTS = 25,
    LINZ_RESIDUAL_MAX = 127
};

// The corner frame of the two-triangle map: the lower-left corner (x0, y0)
// and the vectors to the upper-right (a), upper-left (b) and lower-right (c)
// corners; S = bx * ay - ax * by tells on which side of the diagonal from
// lower left to upper right the upper-left corner lies.
struct tagCornerFrame {
    int m_x0, m_y0;
    int m_ax, m_ay;
    int m_bx, m_by;
    int m_cx, m_cy;
    int64_t m_S;
};

// The corner header: the raw averages of grid points 0, 4, 20 and 24 (lower
// left, lower right, upper left, upper right), each narrowed to signed 16
// bits as the record holds them.
void LinzCornerHeader(const int rawX[25], const int rawY[25], tagCalInfo* header);

// Builds the frame from the corner header (values taken as signed 16-bit).
void LinzCornerFrame(const tagCalInfo* corners, tagCornerFrame* frame);

// Maps one raw point to its calibrated position (*X, *Y). When the chosen
// triangle is degenerate (D = 0) the position is (0, 0).
void LinzMapPoint(const tagCornerFrame* frame, int rawX, int rawY, int* X, int* Y);

// Clamps one residual to -127..127 (-128 gives -127). A table that the
// screens store never needs it: GridDefinesMapping (calc/mapping_check.h)
// refuses raw averages with any residual outside that range, and the screens
// then store nothing. It keeps the record well formed for a run that is not
// stored, a cancelled one included.
int ClampResidual(int v);

// Clamps every residual by its own value and stores the pair of grid point g
// (column g % 5, row g / 5) as residual-table entry column * 5 + row.
void LinzStoreResiduals(const int dx[25], const int dy[25], tagLinzInfo* info);

// The whole computation for a screen that measured `measured` grid points
// (9 or 25). rawX and rawY are reused in place: on return they hold the
// unclamped residuals by grid index. Returns 1, or 0 for any other value of
// measured (then nothing is touched).
int CalcLinzInfo(int measured, int rawX[25], int rawY[25], tagLinzInfo* info);

#endif
