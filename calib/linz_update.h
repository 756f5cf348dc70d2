// What the 9-point and the 25-point linearisation screens share beyond the
// grid picture and capture (grid_screen.h): the update of the controller
// (identity corners, linearisation record, EEPROM image, sync).
//
// Both screens show targets on a 5 x 5 grid of the calibrated space; grid
// index g = row * 5 + column, row 0 the bottom row (drawn at y 1945, near the
// bottom of the area), column 0 the left column (drawn at x 102).
#ifndef CALIB_LINZ_UPDATE_H
#define CALIB_LINZ_UPDATE_H

#include "calib/calmap.h"
#include "calib/grid_screen.h"
#include "port/records.h"

// When the screen's measured points define no mapping (m_MappingDefined is
// 0) nothing is sent and the result is 0. Otherwise: sends the identity
// corners and *linz, reads the 64 EEPROM words, rewrites words 0-40 and then
// the checksum, and asks the controller to take the data (SyncModuleData).
// Up to the reads the update stops at the first unanswered request, so
// nothing is written and no checksum is computed from a word that was not
// read; once the first word is written, every data word, the checksum and
// the sync are sent whatever the answers. Returns 1 when every step was
// answered, 0 otherwise or without a port.
int LinzUpdateDriver(CalMap* screen, tagLinzInfo* linz);

#endif
