// What the 9-point and the 25-point linearisation screens share: the picture
// of a grid screen, the capture of one grid point, and the update of the
// controller (identity corners, linearisation record, EEPROM image, sync).
//
// Both screens show targets on a 5 x 5 grid of the calibrated space; grid
// index g = row * 5 + column, row 0 the bottom row (drawn at y 1945, near the
// bottom of the area), column 0 the left column (drawn at x 102).
#ifndef CALIB_LINZ_SCREEN_H
#define CALIB_LINZ_SCREEN_H

#include "calib/calmap.h"
#include "port/records.h"

// Redraws a grid screen: the grid lines at gridCount positions of the
// calibrated space (gridPos), the current target (grid index
// targetGrid[m_CurrentTarget], while targets remain) with its progress pie,
// and the countdown bar. Holds the screen's drawing lock for the whole
// sequence. Returns the result of the final flush, 0 without a connection.
int LinzDrawScreen(CalMap* screen, const int* gridPos, int gridCount, const int* targetGrid);

// One sample of the current target; once the samples of the target are
// complete its integer average goes to rawX/rawY at grid index
// targetGrid[m_CurrentTarget], the next target is drawn and the beep sounds.
void LinzSaveInput(CalMap* screen, int* rawX, int* rawY, const int* targetGrid, int x, int y);

// Sends the identity corners and *linz, reads the 64 EEPROM words, rewrites
// words 0-40 and then the checksum, and asks the controller to take the data
// (SyncModuleData). The update stops at the first unanswered request, so no
// checksum is computed from a word that was not read and none is written
// after a data word went unanswered. Returns 1 when every step was answered,
// 0 otherwise or without a port.
int LinzUpdateDriver(CalMap* screen, tagLinzInfo* linz);

#endif
