// Bilinear interpolation of the 9-point linearisation grid.
//
// The 9-point screen measures the grid points 0, 2, 4, 10, 12, 14, 20, 22 and
// 24 (grid index g = row * 5 + column, row 0 the bottom row, column 0 the left
// column). The residuals of the other sixteen are interpolated here from the
// four measured points around them, in four groups:
//
//   group A: corners 0, 2, 10, 12   evaluates 1, 5, 6, 7, 11
//   group B: corners 2, 4, 12, 14   evaluates 3, 8, 9, 13
//   group C: corners 10, 12, 20, 22 evaluates 15, 16, 17, 21
//   group D: corners 12, 14, 22, 24 evaluates 18, 19, 23
//
// The offsets of each evaluated point from its group's lower-left corner are
// the controller's own fixed values (511, 411, 921 where it uses them, not the
// grid distances), and every group divides by 922 and 922 * 922. The
// floating part is done in extended precision (64-bit significand) in a fixed
// order; the precision is part of the result, since a 53-bit double rounds
// some sums that lie just below an integer up to it.
#ifndef CALC_INTERPOLATION_H
#define CALC_INTERPOLATION_H

// The corners of one interpolation group: X values at c0, c1, c2, c3, then Y
// values at c0, c1, c2, c3. c0 is the lower-left corner, c1 two columns to its
// right, c2 two rows above it, c3 two columns right and two rows above.
struct tagInt2D {
    int m_X[4];
    int m_Y[4];
};

extern "C" {

// Evaluates point i of a group: u = spanX[i], v = spanY[i] from c0; writes
// the interpolated X value to *outX and the Y value to *outY. A result outside
// the 32-bit range is limited to it.
void CalDelta(const tagInt2D* corners, int i, const int* spanX, const int* spanY, int* outX,
              int* outY);

// Each fills the evaluated points of its group in the residual arrays x and y
// (25 entries each, by grid index) from the group's corners. The corners are
// only read. Call all four, A to D, after the nine measured residuals are in
// place and before they are clamped.
void CalDeltaA(int* x, int* y);
void CalDeltaB(int* x, int* y);
void CalDeltaC(int* x, int* y);
void CalDeltaD(int* x, int* y);

}

#endif
