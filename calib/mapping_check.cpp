// Whether measured raw points can define a mapping.
#include "calib/mapping_check.h"

#include <cstdint>

#include "calib/linearisation.h"

namespace {

struct RawPoint {
    int64_t x, y;
};

// The triangle p, q, r is not degenerate as the map sees it: its D, the
// cross product of its edge vectors divided by 4, is not 0.
bool SpansTriangle(const RawPoint& p, const RawPoint& q, const RawPoint& r)
{
    const int64_t cross = (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
    return cross / 4 != 0;
}

// The grid points g0, g0 + step, ... (count of them) are not all at one raw
// position.
bool LineHasSpan(const int rawX[25], const int rawY[25], int g0, int step, int count)
{
    for (int i = 1; i < count; ++i) {
        const int g = g0 + i * step;
        if (rawX[g] != rawX[g0] || rawY[g] != rawY[g0])
            return true;
    }
    return false;
}

}  // namespace

int CornersDefineMapping(const tagCalInfo* corners)
{
    const RawPoint p[4] = {{corners->m_LowerLeftX, corners->m_LowerLeftY},
                           {corners->m_LowerRightX, corners->m_LowerRightY},
                           {corners->m_UpperLeftX, corners->m_UpperLeftY},
                           {corners->m_UpperRightX, corners->m_UpperRightY}};
    // Every three of the four: the triangle left when one corner is dropped.
    for (int dropped = 0; dropped < 4; ++dropped) {
        RawPoint t[3];
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            if (k != dropped)
                t[n++] = p[k];
        }
        if (!SpansTriangle(t[0], t[1], t[2]))
            return 0;
    }
    return 1;
}

int GridDefinesMapping(int measured, const int rawX[25], const int rawY[25])
{
    if (measured != 9 && measured != 25)
        return 0;
    // The corners as the record's header holds them.
    tagCalInfo corners;
    LinzCornerHeader(rawX, rawY, &corners);
    if (!CornersDefineMapping(&corners))
        return 0;
    // The 9-point screen measures columns and rows 0, 2 and 4.
    const int stride = measured == 25 ? 1 : 2;
    const int count = measured == 25 ? 5 : 3;
    for (int i = 0; i < 5; i += stride) {
        if (!LineHasSpan(rawX, rawY, i * 5, stride, count))  // row i
            return 0;
        if (!LineHasSpan(rawX, rawY, i, 5 * stride, count))  // column i
            return 0;
    }
    return 1;
}
