#include "sim/panel_model.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

int AxisToRaw(const PanelAxis& axis, int u)
{
    const double span = CAL_SPAN - 1;
    double raw = axis.m_Offset + axis.m_Scale * u + axis.m_Bow * 4.0 * u * (span - u) / (span * span);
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
    rawY = AxisToRaw(m_Y, m_RawYUp ? (CAL_SPAN - 1) - y : y);
    if (m_SwapXY)
        std::swap(rawX, rawY);
}

int CPanelModel::ParseAxis(const char* text, PanelAxis& axis)
{
    double values[3] = {1.0, 0.0, 0.0};
    int n = 0;
    const char* p = text;
    for (;;) {
        if (n == 3)
            return 0;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v))
            return 0;
        values[n++] = v;
        if (*end == '\0')
            break;
        if (*end != ',')
            return 0;
        p = end + 1;
    }
    if (n < 2)
        return 0;
    axis.m_Scale = values[0];
    axis.m_Offset = values[1];
    axis.m_Bow = values[2];
    return 1;
}
