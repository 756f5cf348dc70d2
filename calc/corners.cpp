// Four-point calibration corners.
#include "calc/corners.h"

int16_t LowSigned16(int v)
{
    // Conversion of an out-of-range value to a signed type is modular in
    // C++17 as implemented by every compiler we build with (and defined so
    // from C++20); spell it out anyway so the intent is plain.
    uint16_t low = static_cast<uint16_t>(static_cast<unsigned int>(v) & 0xFFFFu);
    return static_cast<int16_t>(low);
}

void MakeCalInfo4P(const int rawX[4], const int rawY[4], tagCalInfo* info)
{
    // Targets go around the area counter-clockwise from the lower left; the
    // record lists lower left, lower right, upper left, upper right.
    info->m_LowerLeftX = LowSigned16(rawX[0]);
    info->m_LowerLeftY = LowSigned16(rawY[0]);
    info->m_LowerRightX = LowSigned16(rawX[1]);
    info->m_LowerRightY = LowSigned16(rawY[1]);
    info->m_UpperLeftX = LowSigned16(rawX[3]);
    info->m_UpperLeftY = LowSigned16(rawY[3]);
    info->m_UpperRightX = LowSigned16(rawX[2]);
    info->m_UpperRightY = LowSigned16(rawY[2]);
}

void MakeIdentityCalInfo(tagCalInfo* info)
{
    info->m_LowerLeftX = CAL_LOW;
    info->m_LowerLeftY = CAL_LOW;
    info->m_LowerRightX = CAL_HIGH;
    info->m_LowerRightY = CAL_LOW;
    info->m_UpperLeftX = CAL_LOW;
    info->m_UpperLeftY = CAL_HIGH;
    info->m_UpperRightX = CAL_HIGH;
    info->m_UpperRightY = CAL_HIGH;
}

void CalInfoToValues(const tagCalInfo* info, int16_t values[8])
{
    values[0] = info->m_LowerLeftX;
    values[1] = info->m_LowerLeftY;
    values[2] = info->m_LowerRightX;
    values[3] = info->m_LowerRightY;
    values[4] = info->m_UpperLeftX;
    values[5] = info->m_UpperLeftY;
    values[6] = info->m_UpperRightX;
    values[7] = info->m_UpperRightY;
}

void CalInfoFromValues(const int16_t values[8], tagCalInfo* info)
{
    info->m_LowerLeftX = values[0];
    info->m_LowerLeftY = values[1];
    info->m_LowerRightX = values[2];
    info->m_LowerRightY = values[3];
    info->m_UpperLeftX = values[4];
    info->m_UpperLeftY = values[5];
    info->m_UpperRightX = values[6];
    info->m_UpperRightY = values[7];
}
