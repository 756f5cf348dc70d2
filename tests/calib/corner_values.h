// The eight values of a corners record as an array, in the order the record
// holds them (and the EEPROM stores them): lower left, lower right, upper
// left, upper right, x before y each.
#ifndef TESTS_CALIB_CORNER_VALUES_H
#define TESTS_CALIB_CORNER_VALUES_H

#include <array>
#include <cstdint>

#include "port/records.h"

inline std::array<int16_t, 8> CornerValues(const tagCalInfo& c)
{
    return {c.m_LowerLeftX, c.m_LowerLeftY, c.m_LowerRightX, c.m_LowerRightY,
            c.m_UpperLeftX, c.m_UpperLeftY, c.m_UpperRightX, c.m_UpperRightY};
}

#endif
