// The linearisation table of the 9- and 25-point screens.
#include "calc/linearisation.h"

#include <climits>

#include "calc/corners.h"
#include "calc/interpolation.h"

namespace {

// Grid positions of columns and rows (y counted upward for residuals).
const int TargetX[5] = {102, 512, 1024, 1536, 1945};
// Grid indices of the 9-point screen's targets, in touch order.
const int Target9pt[9] = {0, 2, 4, 10, 12, 14, 20, 22, 24};
// True positions of the 9-point screen's measured columns and rows.
const int Default9pt[3] = {102, 1024, 1945};

int LimitTo32(int64_t v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Maps the point and stores its residual against the true position.
void Residual(const tagCornerFrame* frame, int* rawX, int* rawY, int g, int trueX, int trueY)
{
    int X = 0;
    int Y = 0;
    LinzMapPoint(frame, rawX[g], rawY[g], &X, &Y);
    rawX[g] = LimitTo32(static_cast<int64_t>(X) - trueX);
    rawY[g] = LimitTo32(static_cast<int64_t>(Y) - trueY);
}

}  // namespace

void LinzCornerHeader(const int rawX[25], const int rawY[25], tagCalInfo* header)
{
    header->m_LowerLeftX = LowSigned16(rawX[0]);
    header->m_LowerLeftY = LowSigned16(rawY[0]);
    header->m_LowerRightX = LowSigned16(rawX[4]);
    header->m_LowerRightY = LowSigned16(rawY[4]);
    header->m_UpperLeftX = LowSigned16(rawX[20]);
    header->m_UpperLeftY = LowSigned16(rawY[20]);
    header->m_UpperRightX = LowSigned16(rawX[24]);
    header->m_UpperRightY = LowSigned16(rawY[24]);
}

void LinzCornerFrame(const tagCalInfo* corners, tagCornerFrame* frame)
{
    const int x0 = corners->m_LowerLeftX;
    const int y0 = corners->m_LowerLeftY;
    frame->m_x0 = x0;
    frame->m_y0 = y0;
    frame->m_ax = corners->m_UpperRightX - x0;
    frame->m_ay = corners->m_UpperRightY - y0;
    frame->m_bx = corners->m_UpperLeftX - x0;
    frame->m_by = corners->m_UpperLeftY - y0;
    frame->m_cx = corners->m_LowerRightX - x0;
    frame->m_cy = corners->m_LowerRightY - y0;
    frame->m_S = static_cast<int64_t>(frame->m_bx) * frame->m_ay -
                 static_cast<int64_t>(frame->m_ax) * frame->m_by;
}

void LinzMapPoint(const tagCornerFrame* frame, int rawX, int rawY, int* X, int* Y)
{
    // Everything in 64 bits: the products grow with the square of the corner
    // span and leave 32 bits for spans beyond about 2150 raw units. Integer
    // division truncates toward zero, exactly as the controller does it, and
    // each truncation stays where the controller has it.
    const int64_t ax = frame->m_ax;
    const int64_t ay = frame->m_ay;
    const int64_t rx = static_cast<int64_t>(rawX) - frame->m_x0;
    const int64_t ry = static_cast<int64_t>(rawY) - frame->m_y0;
    const int64_t S = frame->m_S;
    const int64_t T = ay * rx - ax * ry;

    // Same side of the lower-left/upper-right diagonal as the upper-left
    // corner (0 counting as non-negative): upper triangle, else lower one.
    int64_t qx, qy, kx, ky;
    if ((S >= 0 && T >= 0) || (S < 0 && T < 0)) {
        qx = frame->m_bx;
        qy = frame->m_by;
        kx = 0;
        ky = CAL_SPAN;
    } else {
        qx = frame->m_cx;
        qy = frame->m_cy;
        kx = CAL_SPAN;
        ky = 0;
    }

    const int64_t D = (qx * ay - ax * qy) / 4;
    if (D == 0) {
        // Corners in a line: no position. The residual then shows the whole
        // true position, which the clamp turns into a plainly bad table.
        *X = 0;
        *Y = 0;
        return;
    }
    const int64_t nx = ((CAL_SPAN * qx - kx * ax) / 4) * ry + ((kx * ay - CAL_SPAN * qy) / 4) * rx;
    const int64_t ny = ((CAL_SPAN * qx - ky * ax) / 4) * ry + ((ky * ay - CAL_SPAN * qy) / 4) * rx;
    *X = LimitTo32(nx / D + CAL_LOW);
    *Y = LimitTo32(ny / D + CAL_LOW);
}

int ClampResidual(int v)
{
    if (v > LINZ_RESIDUAL_MAX)
        return LINZ_RESIDUAL_MAX;
    if (v < -LINZ_RESIDUAL_MAX)
        return -LINZ_RESIDUAL_MAX;
    return v;
}

void LinzStoreResiduals(const int dx[25], const int dy[25], tagLinzInfo* info)
{
    for (int g = 0; g < LINZ_POINTS; ++g) {
        const int column = g % LINZ_GRID;
        const int row = g / LINZ_GRID;
        tagLinzDelta& entry = info->m_Delta[column * LINZ_GRID + row];
        entry.m_dx = static_cast<int16_t>(ClampResidual(dx[g]));
        entry.m_dy = static_cast<int16_t>(ClampResidual(dy[g]));
    }
}

int CalcLinzInfo(int measured, int rawX[25], int rawY[25], tagLinzInfo* info)
{
    if (measured != 9 && measured != LINZ_POINTS)
        return 0;

    // The map works from the corners as the record holds them.
    LinzCornerHeader(rawX, rawY, &info->m_Corner);
    tagCornerFrame frame;
    LinzCornerFrame(&info->m_Corner, &frame);

    if (measured == LINZ_POINTS) {
        for (int g = 0; g < LINZ_POINTS; ++g)
            Residual(&frame, rawX, rawY, g, TargetX[g % LINZ_GRID], TargetX[g / LINZ_GRID]);
    } else {
        for (int n = 0; n < 9; ++n)
            Residual(&frame, rawX, rawY, Target9pt[n], Default9pt[n % 3], Default9pt[n / 3]);
        // The sixteen grid points between them, from the unclamped residuals.
        CalDeltaA(rawX, rawY);
        CalDeltaB(rawX, rawY);
        CalDeltaC(rawX, rawY);
        CalDeltaD(rawX, rawY);
    }

    // Only now, with every residual known, clamp and store.
    LinzStoreResiduals(rawX, rawY, info);
    return 1;
}
