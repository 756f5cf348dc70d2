// The 64 words the controller holds, read through the tool's own port once a
// run has ended: what an update left in the EEPROM, as the next run would
// find it. A word whose read goes unanswered fails the test and reads as
// 0xDEAD.
#ifndef TESTS_CALIB_PORT_EEPROM_H
#define TESTS_CALIB_PORT_EEPROM_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "port/port.h"

inline std::vector<uint16_t> ReadEepromThroughPort(CPort& port)
{
    std::vector<uint16_t> words(64, 0xDEAD);
    for (int a = 0; a < 64; ++a) {
        unsigned short w = 0xDEAD;
        EXPECT_EQ(1, port.GetEEPROM(static_cast<unsigned char>(a), &w)) << "word " << a;
        words[a] = w;
    }
    return words;
}

#endif
