// What every calibration screen with targets on the 5 x 5 grid of the
// calibrated space shares: its picture and the capture of one target. The
// four-point screen uses the corner points of the grid, the linearisation
// screens nine or all of them.
//
// Grid index g = row * 5 + column, row 0 the bottom row (drawn at y 1945,
// near the bottom of the area), column 0 the left column (drawn at x 102).
#ifndef CALIB_GRID_SCREEN_H
#define CALIB_GRID_SCREEN_H

#include "calib/calmap.h"

// Redraws a grid screen: the grid lines at gridCount positions of the
// calibrated space (gridPos), the current target (grid index
// targetGrid[m_CurrentTarget], while targets remain) with its progress pie,
// and the countdown bar. Holds the screen's drawing lock for the whole
// sequence. Returns the result of the final flush, 0 without a connection.
int DrawGridScreen(CalMap* screen, const int* gridPos, int gridCount, const int* targetGrid);

// One sample of the current target; once the samples of the target are
// complete its integer average goes to rawX/rawY at index
// slot[m_CurrentTarget] (the grid index for the linearisation screens, the
// touch order for the four-point screen), the next target is drawn and the
// beep sounds.
void SaveGridInput(CalMap* screen, int* rawX, int* rawY, const int* slot, int x, int y);

#endif
