// Whether the raw points a calibration measured can define a mapping to the
// calibrated space at all.
//
// A panel that reports one place wherever it is touched, or one whose corners
// or grid lines collapse, gives raw averages from which no mapping can be
// made: the same raw point would have to go to two places. Storing such a
// result replaces a working calibration with garbage, so the screens store
// nothing then.
//
// The test looks at the points as a whole, never at one raw axis alone: a
// panel mounted mirrored or turned (raw x following the screen's y, so raw x
// does not change along the bottom edge) maps as well as any other and
// passes. Only the singular cases fail:
//   corners: some three of the four corners lie in a line (two of them
//            coinciding included). The map of the corners works in the two
//            triangles on either side of a diagonal; such a triangle then has
//            D = (twice its area) / 4 = 0 and maps nothing, whichever
//            diagonal is taken.
//   grid:    the corner grid points as above, and no measured row or column
//            of the grid all at one raw point.
#ifndef CALIB_MAPPING_CHECK_H
#define CALIB_MAPPING_CHECK_H

#include "port/records.h"

// 1 when the four corners (tagCalInfo order, raw units) define a mapping:
// every three of them span a triangle whose D = cross product / 4 (truncated
// toward zero, as the map divides) is not 0. 0 otherwise.
int CornersDefineMapping(const tagCalInfo* corners);

// 1 when the raw averages of a linearisation's measured grid points define a
// mapping. rawX and rawY are indexed by grid index (row * 5 + column, row 0
// the bottom row); measured is 9 (grid points 0, 2, 4, 10, 12, 14, 20, 22
// and 24) or 25. The corner grid points 0, 4, 20 and 24 must pass
// CornersDefineMapping, and no measured row or column may have all its
// points at one raw position. 0 otherwise, and for any other measured.
int GridDefinesMapping(int measured, const int rawX[25], const int rawY[25]);

#endif
