// The controller's EEPROM image: 64 unsigned 16-bit words, addressed 0..63.
//
//   words 0-7    calibration corners, tagCalInfo order
//   words 8-32   the residual table, one word per grid point: word
//                8 + 5 * row + column (row 0 the bottom row) holds residual-table
//                entry column * 5 + row; low byte dx, high byte dy, each the
//                two's-complement low 8 bits
//   words 33-40  the raw corner header of the linearisation, tagCalInfo order
//   words 41-62  not ours: kept exactly as read
//   word 63      checksum = 0x55 + sum of words 0..62, modulo 65536
//
// The four-point calibration rewrites words 0-7 and 63; the linearisations
// rewrite 0-40 and 63. Every other word keeps the value read from the
// controller, so all 64 words are read first. A word that is kept but could
// not be read would leave the checksum undefined: the builders then refuse
// and produce no image, and nothing must be written.
#ifndef CALC_EEPROM_IMAGE_H
#define CALC_EEPROM_IMAGE_H

#include <cstdint>

#include "port/records.h"

enum {
    EEPROM_WORDS = 64,
    EEPROM_CORNER_WORD = 0,        // words 0-7
    EEPROM_RESIDUAL_WORD = 8,      // words 8-32
    EEPROM_RAW_CORNER_WORD = 33,   // words 33-40
    EEPROM_LAST_LINZ_WORD = 40,
    EEPROM_CHECKSUM_WORD = 63,
    EEPROM_CHECKSUM_SEED = 0x55
};

// 0x55 + words[0] + ... + words[62], modulo 65536.
uint16_t EepromChecksum(const uint16_t words[EEPROM_WORDS]);

// One residual pair as its EEPROM word: low byte dx, high byte dy.
uint16_t PackResidual(int dx, int dy);

// The image after a four-point calibration: read[] with words 0-7 replaced by
// *corners and word 63 by the new checksum, written to image[].
// wordRead[a] is non-zero when word a was read; pass nullptr when all were.
// Returns 1, or 0 when a word that is kept (8..62) was not read; image[] is
// then left untouched.
int BuildCal4PImage(const uint16_t read[EEPROM_WORDS], const int wordRead[EEPROM_WORDS],
                    const tagCalInfo* corners, uint16_t image[EEPROM_WORDS]);

// The image after a 9- or 25-point linearisation: words 0-7 = *corners (the
// identity corners that were sent), 8-32 the packed residual table of *linz,
// 33-40 its corner header, 63 the checksum; the rest as read. Returns 1, or 0
// when a kept word (41..62) was not read; image[] is then left untouched.
int BuildLinzImage(const uint16_t read[EEPROM_WORDS], const int wordRead[EEPROM_WORDS],
                   const tagCalInfo* corners, const tagLinzInfo* linz, uint16_t image[EEPROM_WORDS]);

// The addresses to write, in the order to write them: the rewritten data
// words in ascending order, then the checksum word last. linearisation = 0
// for the four-point image (0..7, 63), non-zero for a linearisation image
// (0..40, 63). Returns the number of addresses stored (9 or 42); addresses
// needs room for 42.
int EepromWriteOrder(int linearisation, uint8_t addresses[EEPROM_WORDS]);

#endif
