// Whether the raw points a calibration measured define a mapping to the
// calibrated space that is worth storing.
//
// A panel that reports one place wherever it is touched, a dead panel that
// reports one small spot, or corners and grid lines that collapse or fold
// over give raw averages from which no usable mapping can be made: the same
// raw point would have to go to two places, or one raw step would move the
// pointer by a finger's width. Storing such a result replaces a working
// calibration with garbage, so the screens store nothing then.
//
// The rules look at the points as a whole and never tie a raw axis to a
// screen axis: a panel mounted mirrored or turned (raw x following the
// screen's y, so raw x does not change along the bottom edge) maps as well
// as any other and passes.
//
// The floor, MAPPING_MIN_RAW_SPAN = 64 raw units. The outer targets lie 1843
// calibrated units apart, so across a span below 64 raw units one raw step
// moves the calibrated position by more than 1843 / 64, about 29, of its
// 2048 units, and the jitter of a resting pen moves the pointer by a
// finger's width. No working panel comes near it: a 12-bit controller's
// panel spans about 3600 raw units between the outer targets, a 14-bit one
// about 14000, and even a panel at 1/16 of the smaller spans 225. Points
// that close come from a dead or shorted panel.
//
// Corners. The map works in two triangles on either side of the diagonal
// from the lower-left to the upper-right corner: lower left - upper right -
// upper left, and lower left - upper right - lower right. The corners are
// refused when
//   - they span less than the floor on raw x or on raw y;
//   - the upper-left and the lower-right corner do not lie on opposite sides
//     of the diagonal. The quadrilateral then folds over itself: two of its
//     sides cross (a bow-tie), or the upper-left or the lower-right corner
//     lies inside the triangle of the other three (a dart whose two
//     triangles overlap), and some raw points would have two places. A dart
//     whose inward corner is the lower-left or the upper-right one keeps its
//     triangles apart and maps one to one. A mirrored or turned panel moves
//     both corners to the other side of the diagonal and passes;
//   - either triangle is smaller than in a square panel of the floor's span:
//     the diagonal is shorter than 64 x sqrt(2) raw units, or the upper-left
//     or the lower-right corner lies closer to it than 64 / sqrt(2). Across
//     such a sliver, too, one raw step moves the pointer by more than the
//     floor allows, as when one corner is reported near the middle of the
//     panel or next to another corner;
//   - some three of the four corners lie in a line (two of them coinciding
//     included), as the map measures it: their triangle has D = (cross
//     product) / 4 = 0, truncated toward zero.
//
// Grid. The corner grid points are judged as corners, and every measured
// row and column of the grid (rows and columns 0, 2 and 4 on the 9-point
// screen, all five on the 25-point one) must
//   - span the floor from its first to its last point (the straight
//     distance), and
//   - go forward at every step: each point lies further than the one before
//     it in the direction in which the rows run (the bottom and the top side
//     of the corners together; for the columns, the left and the right
//     side). A row that turns back, runs the other way round, or has two of
//     its points at one raw position would send one raw point to two places
//     of the screen.
// A bowed panel, whose rows curve but still go forward, passes.
//
// Residuals. The table holds each residual, the calibrated distance between
// where the four corners put a grid point and where it lies, in -127..127.
// A working panel's residuals stay far inside that: a panel whose rows bow
// by a twentieth of the span between its corners reaches about 92. A residual beyond it
// can only be stored cut short, and the cut table moves the pointer by the
// difference at that grid point: a target touched hundreds of units off, or
// an inner cell of the grid folded over although every row and column goes
// forward. So every residual of a measured grid point, computed unclamped
// exactly as the linearisation computes it, must lie within -127..127; the
// interpolated ones of the 9-point screen lie between the measured ones and
// then fit as well.
#ifndef CALC_MAPPING_CHECK_H
#define CALC_MAPPING_CHECK_H

#include "port/records.h"

enum { MAPPING_MIN_RAW_SPAN = 64 };

// 1 when the four corners (tagCalInfo order, raw units) define a usable
// mapping by the rules above; 0 otherwise.
int CornersDefineMapping(const tagCalInfo* corners);

// 1 when the raw averages of a linearisation's measured grid points define a
// usable mapping. rawX and rawY are indexed by grid index (row * 5 + column,
// row 0 the bottom row); measured is 9 (grid points 0, 2, 4, 10, 12, 14, 20,
// 22 and 24) or 25. The corner grid points 0, 4, 20 and 24 must pass
// CornersDefineMapping, every measured row and column must span the floor
// and go forward at every step, and every measured grid point's residual
// must fit the table (-127..127 on each axis). The values are raw averages
// of 14-bit reports (0..16383). 0 otherwise, and for any other measured.
// rawX and rawY are left as they are.
int GridDefinesMapping(int measured, const int rawX[25], const int rawY[25]);

#endif
