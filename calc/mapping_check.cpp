// Whether measured raw points can define a usable mapping.
#include "calc/mapping_check.h"

#include <algorithm>
#include <cstdint>

#include "calc/linearisation.h"

namespace {

struct RawPoint {
    int64_t x, y;
};

const int64_t kFloor = MAPPING_MIN_RAW_SPAN;

// The triangle p, q, r is not degenerate as the map sees it: its D, the
// cross product of its edge vectors divided by 4, is not 0.
bool SpansTriangle(const RawPoint& p, const RawPoint& q, const RawPoint& r)
{
    const int64_t cross = (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
    return cross / 4 != 0;
}

// The points reach the floor on raw x and on raw y.
bool SpansBothAxes(const RawPoint* p, int count)
{
    int64_t loX = p[0].x, hiX = p[0].x, loY = p[0].y, hiY = p[0].y;
    for (int i = 1; i < count; ++i) {
        loX = std::min(loX, p[i].x);
        hiX = std::max(hiX, p[i].x);
        loY = std::min(loY, p[i].y);
        hiY = std::max(hiY, p[i].y);
    }
    return hiX - loX >= kFloor && hiY - loY >= kFloor;
}

// A point whose cross product with the diagonal (length squared diagonal2)
// is cross lies at least floor / sqrt(2) from the diagonal: 2 cross^2 >=
// floor^2 diagonal2. Corner values are 16-bit, so diagonal2 < 2^34 and the
// right side stays below 2^46: a cross product of 2^24 or more is always far
// enough, and below that 2 cross^2 fits in 64 bits.
bool FarFromDiagonal(int64_t cross, int64_t diagonal2)
{
    const int64_t m = cross < 0 ? -cross : cross;
    if (m >= (int64_t(1) << 24))
        return true;
    return 2 * m * m >= kFloor * kFloor * diagonal2;
}

// The two triangles of the map, on either side of the diagonal from the
// lower-left to the upper-right corner: the upper-left and the lower-right
// corner lie on opposite sides of it (the map does not fold), the diagonal is
// at least floor x sqrt(2) long and each of the two corners lies at least
// floor / sqrt(2) from it, as in a square panel of the floor's span.
bool TrianglesUsable(const tagCalInfo* corners)
{
    tagCornerFrame f;
    LinzCornerFrame(corners, &f);
    // S for the upper-left corner, and the same cross product for the
    // lower-right one.
    const int64_t upperLeft = f.m_S;
    const int64_t lowerRight = static_cast<int64_t>(f.m_cx) * f.m_ay - static_cast<int64_t>(f.m_ax) * f.m_cy;
    if (!((upperLeft > 0 && lowerRight < 0) || (upperLeft < 0 && lowerRight > 0)))
        return false;
    const int64_t diagonal2 = static_cast<int64_t>(f.m_ax) * f.m_ax + static_cast<int64_t>(f.m_ay) * f.m_ay;
    if (diagonal2 < 2 * kFloor * kFloor)
        return false;
    return FarFromDiagonal(upperLeft, diagonal2) && FarFromDiagonal(lowerRight, diagonal2);
}

// The line of count points p[0..count-1] spans the floor from its first to
// its last point, and every step along it goes forward: it has a positive
// component along dir, the direction in which the grid's rows (or columns)
// run.
bool LineUsable(const RawPoint* p, int count, const RawPoint& dir)
{
    const int64_t dx = p[count - 1].x - p[0].x;
    const int64_t dy = p[count - 1].y - p[0].y;
    if (dx * dx + dy * dy < kFloor * kFloor)
        return false;
    for (int i = 1; i < count; ++i) {
        if ((p[i].x - p[i - 1].x) * dir.x + (p[i].y - p[i - 1].y) * dir.y <= 0)
            return false;
    }
    return true;
}

// Every measured grid point's residual, unclamped, as the linearisation
// computes it from these raw averages, lies within the table's range. The
// computation works on copies: the caller's averages stay as they are.
bool ResidualsFitTable(int measured, const int rawX[25], const int rawY[25], int stride)
{
    int dx[25], dy[25];
    for (int g = 0; g < 25; ++g) {
        dx[g] = rawX[g];
        dy[g] = rawY[g];
    }
    tagLinzInfo info;
    CalcLinzInfo(measured, dx, dy, &info);
    for (int row = 0; row < 5; row += stride) {
        for (int column = 0; column < 5; column += stride) {
            const int g = row * 5 + column;
            if (dx[g] < -LINZ_RESIDUAL_MAX || dx[g] > LINZ_RESIDUAL_MAX || dy[g] < -LINZ_RESIDUAL_MAX ||
                dy[g] > LINZ_RESIDUAL_MAX)
                return false;
        }
    }
    return true;
}

// The grid points g0, g0 + step, ... (count of them) as a line.
bool GridLineUsable(const int rawX[25], const int rawY[25], int g0, int step, int count, const RawPoint& dir)
{
    RawPoint p[5];
    for (int i = 0; i < count; ++i)
        p[i] = {rawX[g0 + i * step], rawY[g0 + i * step]};
    return LineUsable(p, count, dir);
}

}  // namespace

int CornersDefineMapping(const tagCalInfo* corners)
{
    const RawPoint p[4] = {{corners->m_LowerLeftX, corners->m_LowerLeftY},
                           {corners->m_LowerRightX, corners->m_LowerRightY},
                           {corners->m_UpperLeftX, corners->m_UpperLeftY},
                           {corners->m_UpperRightX, corners->m_UpperRightY}};
    if (!SpansBothAxes(p, 4))
        return 0;
    if (!TrianglesUsable(corners))
        return 0;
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
    // The rows run the way the bottom and the top side of the corners run
    // together, the columns the way the left and the right side do.
    const RawPoint ll = {rawX[0], rawY[0]}, lr = {rawX[4], rawY[4]};
    const RawPoint ul = {rawX[20], rawY[20]}, ur = {rawX[24], rawY[24]};
    const RawPoint rowDir = {lr.x - ll.x + ur.x - ul.x, lr.y - ll.y + ur.y - ul.y};
    const RawPoint columnDir = {ul.x - ll.x + ur.x - lr.x, ul.y - ll.y + ur.y - lr.y};
    // The 9-point screen measures columns and rows 0, 2 and 4.
    const int stride = measured == 25 ? 1 : 2;
    const int count = measured == 25 ? 5 : 3;
    for (int i = 0; i < 5; i += stride) {
        if (!GridLineUsable(rawX, rawY, i * 5, stride, count, rowDir))  // row i
            return 0;
        if (!GridLineUsable(rawX, rawY, i, 5 * stride, count, columnDir))  // column i
            return 0;
    }
    if (!ResidualsFitTable(measured, rawX, rawY, stride))
        return 0;
    return 1;
}
