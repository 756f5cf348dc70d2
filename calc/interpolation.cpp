// Bilinear interpolation of the 9-point linearisation grid.
#include "calc/interpolation.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

// The controller's tables were computed with the x87's 64-bit significand;
// the edge results depend on it, so refuse to build where long double is
// anything else.
static_assert(LDBL_MANT_DIG == 64, "long double must have a 64-bit significand");

namespace {

// Corners (c0, c1, c2, c3), evaluated points, and the offsets u and v of
// each evaluated point from c0. The offsets are the controller's own, even
// where they differ by one from the grid distance.
const int GroupTargetA[4] = {0, 2, 10, 12};
const int EvPointA[5] = {1, 5, 6, 7, 11};
const int ASpanX[5] = {410, 0, 410, 922, 410};
const int ASpanY[5] = {0, 410, 410, 410, 922};

const int GroupTargetB[4] = {2, 4, 12, 14};
const int EvPointB[4] = {3, 8, 9, 13};
const int BSpanX[4] = {511, 511, 921, 511};
const int BSpanY[4] = {0, 411, 411, 921};

const int GroupTargetC[4] = {10, 12, 20, 22};
const int EvPointC[4] = {15, 16, 17, 21};
const int CSpanX[4] = {0, 411, 922, 411};
const int CSpanY[4] = {511, 511, 511, 921};

const int GroupTargetD[4] = {12, 14, 22, 24};
const int EvPointD[3] = {18, 19, 23};
const int DSpanX[3] = {511, 922, 511};
const int DSpanY[3] = {511, 511, 921};

// Every group divides by the side 922 and its square, whatever its corners'
// real distance.
const int kSide = 922;
const int kSideSquared = kSide * kSide;  // 850084

// One bilinear value from the four corner values v[0..3] at offsets (u, v).
int Interpolate(const int v[4], int u, int vOff)
{
    // The integer part. The differences and products are formed in 64 bits:
    // within 32 bits they are the same values, and unclamped residuals of a
    // bad run must not wrap.
    const int64_t v0 = v[0];
    const int64_t w = static_cast<int64_t>(u) * vOff;
    const int64_t p1 = (static_cast<int64_t>(v[1]) - v0) * u;
    const int64_t p2 = (static_cast<int64_t>(v[2]) - v0) * vOff;
    const int64_t p3 = (v0 + v[3] - v[2] - v[1]) * w;

    // The floating part, one rounding per operation, in exactly this order;
    // every 64-bit integer above converts exactly to a 64-bit significand.
    long double s;
    long double t1 = static_cast<long double>(p1) / static_cast<long double>(kSide);
    s = static_cast<long double>(v0) + t1;
    long double t2 = static_cast<long double>(p2) / static_cast<long double>(kSide);
    s = s + t2;
    long double t3 = static_cast<long double>(p3) / static_cast<long double>(kSideSquared);
    s = s + t3;

    const long double r = std::trunc(s);
    if (r >= static_cast<long double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<long double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

void CalGroup(int* x, int* y, const int* corners, const int* points, int count, const int* spanX,
              const int* spanY)
{
    // Take every corner before any point is written.
    tagInt2D rec;
    for (int k = 0; k < 4; ++k) {
        rec.m_X[k] = x[corners[k]];
        rec.m_Y[k] = y[corners[k]];
    }
    for (int i = 0; i < count; ++i) {
        int outX = 0;
        int outY = 0;
        CalDelta(&rec, i, spanX, spanY, &outX, &outY);
        x[points[i]] = outX;
        y[points[i]] = outY;
    }
}

}  // namespace

extern "C" {

void CalDelta(const tagInt2D* corners, int i, const int* spanX, const int* spanY, int* outX,
              int* outY)
{
    const int u = spanX[i];
    const int v = spanY[i];
    *outX = Interpolate(corners->m_X, u, v);
    *outY = Interpolate(corners->m_Y, u, v);
}

void CalDeltaA(int* x, int* y)
{
    CalGroup(x, y, GroupTargetA, EvPointA, 5, ASpanX, ASpanY);
}

void CalDeltaB(int* x, int* y)
{
    CalGroup(x, y, GroupTargetB, EvPointB, 4, BSpanX, BSpanY);
}

void CalDeltaC(int* x, int* y)
{
    CalGroup(x, y, GroupTargetC, EvPointC, 4, CSpanX, CSpanY);
}

void CalDeltaD(int* x, int* y)
{
    CalGroup(x, y, GroupTargetD, EvPointD, 3, DSpanX, DSpanY);
}

}  // extern "C"
