/*
 * Maps a calibrated screen position to the raw values the simulated controller reports, and reads
 * one axis's figures from text. ToRaw applies the x and y axes, then the flip and the swap.
 */
#include "sim/panel_model.h"
#include "sim/number_text.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

namespace {

int AxisToRaw(const PanelAxis& axis, int u)
{
    const double span = CAL_SPAN - 1;
    // 4u(span-u)/span² is 0 at u = 0 and 2047 and nearly 1 at u = 1023, so bow adds its full
    // amount mid-axis.
    double raw = axis.m_Offset + axis.m_Scale * u + axis.m_Bow * 4.0 * u * (span - u) / (span * span);
    // Halves round up; the result is then held within 0..RAW_MAX.
    raw = std::floor(raw + 0.5);
    if (!(raw >= 0.0))  // NaN lands here too
        return 0;
    if (raw > RAW_MAX)
        return RAW_MAX;
    return static_cast<int>(raw);
}

}  // namespace

void CPanelModel::ToRaw(int x, int y, int& rawX, int& rawY) const
{
    rawX = AxisToRaw(m_X, x);
    // The flip comes before the mapping: y = 0 becomes u = 2047.
    rawY = AxisToRaw(m_Y, m_RawYUp ? (CAL_SPAN - 1) - y : y);
    if (m_SwapXY)
        std::swap(rawX, rawY);
}

int CPanelModel::ParseAxis(const char* text, PanelAxis& axis)
{
    // Two or three numbers, a fraction allowed, separated by commas alone.
    double values[3] = {1.0, 0.0, 0.0};
    const std::string all = text;
    int n = 0;
    size_t begin = 0;
    for (;;) {
        // A fourth number is refused, as in "1,2,3,4".
        if (n == 3)
            return 0;
        const size_t comma = all.find(',', begin);
        const std::string part = all.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        // An empty part, as in "1,,2" or a trailing comma, fails here.
        if (!ParseFractionalNumber(part, -DBL_MAX, DBL_MAX, values[n]))
            return 0;
        ++n;
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    // One number alone is refused; with two, bow stays 0. axis is changed only on success.
    if (n < 2)
        return 0;
    axis.m_Scale = values[0];
    axis.m_Offset = values[1];
    axis.m_Bow = values[2];
    return 1;
}
