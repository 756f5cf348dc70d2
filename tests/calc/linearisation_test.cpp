// The corner header, the two-triangle map, the residuals of both screens and
// the clamp into the column-by-column residual table.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "calc/corners.h"
#include "calc/linearisation.h"
#include "tests/calc/panel_mounting.h"

namespace {

const int kGrid[5] = {102, 512, 1024, 1536, 1945};
const int kTarget9pt[9] = {0, 2, 4, 10, 12, 14, 20, 22, 24};

struct Raw {
    int x[25];
    int y[25];
    Raw() { std::memset(this, 0, sizeof(*this)); }
};

// Raw averages x = f(column), y = f(row) at the grid points a screen measures.
Raw Measure(int measured, int base, int step)
{
    Raw raw;
    for (int g = 0; g < 25; ++g) {
        if (measured == 9) {
            bool isTarget = false;
            for (int t : kTarget9pt)
                isTarget = isTarget || t == g;
            if (!isTarget)
                continue;
        }
        raw.x[g] = base + step * (g % 5);
        raw.y[g] = base + step * (g / 5);
    }
    return raw;
}

void ExpectHeader(const tagLinzInfo& info, const int16_t (&expected)[8])
{
    int16_t v[8];
    CalInfoToValues(&info.m_Corner, v);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(v[k], expected[k]) << "header value " << k;
}

// Residual-table entry of the grid point in this column and row.
const tagLinzDelta& Entry(const tagLinzInfo& info, int column, int row)
{
    return info.m_Delta[column * 5 + row];
}

TEST(Linearisation, RawEqualToTruePositionsGivesIdentityHeaderAndZeroResiduals)
{
    for (int measured : {9, 25}) {
        Raw raw;
        for (int g = 0; g < 25; ++g) {
            raw.x[g] = kGrid[g % 5];
            raw.y[g] = kGrid[g / 5];
        }
        tagLinzInfo info;
        std::memset(&info, 0x5A, sizeof(info));
        ASSERT_EQ(CalcLinzInfo(measured, raw.x, raw.y, &info), 1);
        ExpectHeader(info, {102, 102, 1945, 102, 102, 1945, 1945, 1945});
        for (int k = 0; k < 25; ++k) {
            EXPECT_EQ(info.m_Delta[k].m_dx, 0) << measured << " entry " << k;
            EXPECT_EQ(info.m_Delta[k].m_dy, 0) << measured << " entry " << k;
        }
    }
}

TEST(Linearisation, TwentyFivePointResidualsFollowEveryTruncation)
{
    // Corners 100 and 1900: 1800 raw units for 1843 calibrated ones. Both
    // triangles give X = 829350 * rx / 810000 + 102 (829350 = 1843 * 1800 / 4),
    // so rx = 450 c gives 460.75 c truncated: 102, 562, 1023, 1484, 1945,
    // that is dx 0, 50, -1, -52, 0 by column; dy the same by row.
    Raw raw = Measure(25, 100, 450);
    tagLinzInfo info;
    ASSERT_EQ(CalcLinzInfo(25, raw.x, raw.y, &info), 1);
    ExpectHeader(info, {100, 100, 1900, 100, 100, 1900, 1900, 1900});
    const int byIndex[5] = {0, 50, -1, -52, 0};
    for (int c = 0; c < 5; ++c) {
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(Entry(info, c, r).m_dx, byIndex[c]) << "column " << c << " row " << r;
            EXPECT_EQ(Entry(info, c, r).m_dy, byIndex[r]) << "column " << c << " row " << r;
            // The arrays are left holding the residuals by grid index.
            EXPECT_EQ(raw.x[r * 5 + c], byIndex[c]);
            EXPECT_EQ(raw.y[r * 5 + c], byIndex[r]);
        }
    }
    // Entry 7 is column 1, row 2; entry 13 is column 2, row 3.
    EXPECT_EQ(info.m_Delta[7].m_dx, 50);
    EXPECT_EQ(info.m_Delta[7].m_dy, -1);
    EXPECT_EQ(info.m_Delta[13].m_dx, -1);
    EXPECT_EQ(info.m_Delta[13].m_dy, -52);
}

TEST(Linearisation, NinePointResidualsAreInterpolatedBeforeTheClamp)
{
    // Measured: dx -1 in column 2 and dy -1 in row 2, 0 elsewhere. Column 2's
    // -1 reaches points 7 and 17 at full weight (u 922) and truncates to 0
    // everywhere else; row 2's -1 reaches 11 (v 922) but not 13 (v 921,
    // -0.9989).
    Raw raw = Measure(9, 100, 450);
    // The sixteen unmeasured entries are overwritten whatever they hold.
    for (int g = 0; g < 25; ++g) {
        if (g % 2 == 1 || (g / 5) % 2 == 1) {
            raw.x[g] = 77777;
            raw.y[g] = -77777;
        }
    }
    tagLinzInfo info;
    ASSERT_EQ(CalcLinzInfo(9, raw.x, raw.y, &info), 1);
    ExpectHeader(info, {100, 100, 1900, 100, 100, 1900, 1900, 1900});
    for (int g = 0; g < 25; ++g) {
        const int c = g % 5, r = g / 5;
        const int dx = c == 2 ? -1 : 0;
        const int dy = (g == 10 || g == 11 || g == 12 || g == 14) ? -1 : 0;
        EXPECT_EQ(Entry(info, c, r).m_dx, dx) << "grid point " << g;
        EXPECT_EQ(Entry(info, c, r).m_dy, dy) << "grid point " << g;
    }
    EXPECT_EQ(info.m_Delta[7].m_dx, 0);
    EXPECT_EQ(info.m_Delta[7].m_dy, -1);
    EXPECT_EQ(info.m_Delta[17].m_dx, 0);
    EXPECT_EQ(info.m_Delta[17].m_dy, 0);
}

struct Quad {
    const char* name;
    double ll[2], lr[2], ul[2], ur[2];  // raw corners of the upright panel
};

TEST(Linearisation, PanelsAffineInEachTriangleGiveOnlyTruncationsHoweverMounted)
{
    // An upright panel that is affine in each of the two triangles of its
    // corners (lower left - upper right - upper left above the diagonal,
    // lower left - upper right - lower right below it), rounded to whole
    // raw units. The map takes each grid point back through the triangle it
    // lies in, so what is left is the rounding (well under one unit at these
    // spans) and the final truncation toward zero: every residual is 0 or -1.
    // Mirroring or swapping the raw axes flips the sign of S and T together,
    // so each point must still find its own triangle; the other triangle's
    // map would put the keystoned points many units off.
    const Quad quads[] = {
        {"square", {300, 300}, {3986, 300}, {300, 3986}, {3986, 3986}},
        {"keystone", {300, 300}, {3986, 250}, {350, 3986}, {4300, 4200}},
        {"upper right pulled in", {300, 300}, {3986, 300}, {300, 3986}, {3600, 3500}},
        {"small and skewed", {500, 400}, {2500, 450}, {450, 2400}, {2700, 2600}},
    };
    for (const Quad& quad : quads) {
        for (const Mounting& m : kMountings) {
            Raw raw;
            for (int g = 0; g < 25; ++g) {
                const double p = (kGrid[g % 5] - 102) / 1843.0;
                const double q = (kGrid[g / 5] - 102) / 1843.0;
                double a, b;
                if (q >= p) {
                    a = quad.ll[0] + p * (quad.ur[0] - quad.ul[0]) + q * (quad.ul[0] - quad.ll[0]);
                    b = quad.ll[1] + p * (quad.ur[1] - quad.ul[1]) + q * (quad.ul[1] - quad.ll[1]);
                } else {
                    a = quad.ll[0] + p * (quad.lr[0] - quad.ll[0]) + q * (quad.ur[0] - quad.lr[0]);
                    b = quad.ll[1] + p * (quad.lr[1] - quad.ll[1]) + q * (quad.ur[1] - quad.lr[1]);
                }
                Mount(m, a, b, &raw.x[g], &raw.y[g]);
            }
            for (int measured : {9, 25}) {
                Raw copy = raw;
                tagLinzInfo info;
                ASSERT_EQ(CalcLinzInfo(measured, copy.x, copy.y, &info), 1);
                for (int k = 0; k < 25; ++k) {
                    const int dx = info.m_Delta[k].m_dx, dy = info.m_Delta[k].m_dy;
                    EXPECT_TRUE((dx == 0 || dx == -1) && (dy == 0 || dy == -1))
                        << quad.name << ", " << m.name << ", " << measured << " points, entry " << k
                        << ": (" << dx << ", " << dy << ")";
                }
                // The lower-left grid point is the origin of the map: exact.
                EXPECT_EQ(info.m_Delta[0].m_dx, 0) << quad.name << ", " << m.name;
                EXPECT_EQ(info.m_Delta[0].m_dy, 0) << quad.name << ", " << m.name;
            }
        }
    }
}

int Clamp127(int v) { return v > 127 ? 127 : (v < -127 ? -127 : v); }

TEST(Linearisation, BowOfAPanelIsReportedInCalibratedAxesHoweverMounted)
{
    // One raw unit per calibrated unit with the corners exactly in place:
    // every coefficient and D are 1843 * 1843 / 4 = 849162 up to sign, so the
    // map is exact and each residual is the bow itself, in calibrated axes:
    // a raw axis that falls gives the bow with its sign changed, swapped axes
    // give the bow of the other raw axis. Then the clamp.
    static const int bowA[25] = {0, 7, -12, 33, 0, -5, 200, 19, -40, 2, 11, -9, 0,
                                 64, -3, 1, -150, 5, 8, -127, 0, 6, -2, 90, 0};
    static const int bowB[25] = {0, -4, 15, 128, 0, 3, -8, -300, 12, -1, 27, 0, 9,
                                 -128, 14, -6, 2, 50, -77, 127, 0, -19, 4, 1, 0};
    for (const Mounting& m : kMountings) {
        Raw raw;
        for (int g = 0; g < 25; ++g) {
            Mount(m, 300 + kGrid[g % 5], 300 + kGrid[g / 5], &raw.x[g], &raw.y[g]);
            raw.x[g] += bowA[g];
            raw.y[g] += bowB[g];
        }
        tagLinzInfo info;
        ASSERT_EQ(CalcLinzInfo(25, raw.x, raw.y, &info), 1);
        for (int g = 0; g < 25; ++g) {
            // The bow along the raw axis that follows calibrated x, then y.
            const int alongX = m.swap ? bowB[g] : bowA[g];
            const int alongY = m.swap ? bowA[g] : bowB[g];
            const bool fallsX = m.swap ? m.invertY : m.invertX;
            const bool fallsY = m.swap ? m.invertX : m.invertY;
            EXPECT_EQ(Entry(info, g % 5, g / 5).m_dx, Clamp127(fallsX ? -alongX : alongX))
                << m.name << ", grid point " << g;
            EXPECT_EQ(Entry(info, g % 5, g / 5).m_dy, Clamp127(fallsY ? -alongY : alongY))
                << m.name << ", grid point " << g;
        }
    }
}

TEST(Linearisation, CancelledRunGivesMinusTheTruePositionsClamped)
{
    // Every raw average 0: every D is 0, every position (0, 0), so every
    // residual is minus the true position: -102 survives the clamp, the rest
    // become -127. The 9-point screen's interpolation gives the same table.
    for (int measured : {9, 25}) {
        Raw raw;
        tagLinzInfo info;
        ASSERT_EQ(CalcLinzInfo(measured, raw.x, raw.y, &info), 1);
        ExpectHeader(info, {0, 0, 0, 0, 0, 0, 0, 0});
        for (int k = 0; k < 25; ++k) {
            const int c = k / 5, r = k % 5;
            EXPECT_EQ(info.m_Delta[k].m_dx, c == 0 ? -102 : -127) << measured << " entry " << k;
            EXPECT_EQ(info.m_Delta[k].m_dy, r == 0 ? -102 : -127) << measured << " entry " << k;
        }
        EXPECT_EQ(info.m_Delta[0].m_dx, -102);
        EXPECT_EQ(info.m_Delta[0].m_dy, -102);
        EXPECT_EQ(info.m_Delta[3].m_dy, -127);
        EXPECT_EQ(info.m_Delta[10].m_dx, -127);
        EXPECT_EQ(info.m_Delta[10].m_dy, -102);
    }
}

TEST(Linearisation, SkewedWideCornersNeedSixtyFourBitProducts)
{
    // Corners (300, 250), (3700, 200), (320, 3850), (3750, 3800): spans of
    // about 3500 raw units, whose products leave 32 bits. Worked by hand:
    //   grid 0:  lower triangle, numerators 0          -> (102, 102): (0, 0)
    //   grid 4:  lower, D 3060625, X num 5640731850     -> 1842 + 102: dx -1,
    //            Y num -1700                            -> 102:        dy 0
    //   grid 20: upper, D -3087250, X num 0             -> 102:        dx 0,
    //            Y num -5689799940                      -> 1842 + 102: dy -1
    //   grid 24: on the diagonal (T 0), S < 0: lower,
    //            X num 5640733650 -> 1843 + 102: dx 0; Y num 5640730150 -> 1842 + 102: dy -1
    Raw raw;
    raw.x[0] = 300;  raw.y[0] = 250;
    raw.x[4] = 3700; raw.y[4] = 200;
    raw.x[20] = 320; raw.y[20] = 3850;
    raw.x[24] = 3750; raw.y[24] = 3800;
    tagLinzInfo info;
    ASSERT_EQ(CalcLinzInfo(25, raw.x, raw.y, &info), 1);
    ExpectHeader(info, {300, 250, 3700, 200, 320, 3850, 3750, 3800});
    struct Want {
        int g, dx, dy;
    };
    for (const Want& w : {Want{0, 0, 0}, Want{4, -1, 0}, Want{20, 0, -1}, Want{24, 0, -1}}) {
        EXPECT_EQ(Entry(info, w.g % 5, w.g / 5).m_dx, w.dx) << "grid point " << w.g;
        EXPECT_EQ(Entry(info, w.g % 5, w.g / 5).m_dy, w.dy) << "grid point " << w.g;
    }
}

struct MapCase {
    const char* what;
    int16_t corners[8];  // lower-left x, y, lower-right x, y, upper-left x, y, upper-right x, y
    int rawX, rawY;
    int X, Y;
};

TEST(Linearisation, TriangleChoiceDegenerateCornersAndRange)
{
    const MapCase cases[] = {
        // The lower-right corner lies on the diagonal, so the lower triangle
        // is degenerate (D 0) and the upper one is not (D -810000). A point on
        // the diagonal (T 0) with S < 0 goes to the lower triangle: (0, 0).
        // In the upper one it would be 829350 * 900 / 810000 + 102 = 1023.
        {"T 0, S < 0: lower", {100, 100, 1000, 1000, 100, 1900, 1900, 1900}, 1000, 1000, 0, 0},
        // Just above the diagonal (T < 0, like S): the upper triangle, X =
        // (-829350 * 900) / -810000 + 102 = 1023, Y = (-829350 * 901) /
        // -810000 + 102 = 922.5... + 102 = 1024.
        {"T < 0, S < 0: upper", {100, 100, 1000, 1000, 100, 1900, 1900, 1900}, 1000, 1001, 1023, 1024},
        // Mirrored panel (raw x falls to the right): S = 3240000 > 0. The
        // lower-right corner on the diagonal again; a diagonal point now goes
        // to the upper triangle: rx -900, ry 900, D 810000, X = -829350 * -900
        // / 810000 + 102 = 1023, Y = 829350 * 900 / 810000 + 102 = 1023.
        {"T 0, S > 0: upper", {1900, 100, 1000, 1000, 1900, 1900, 100, 1900}, 1000, 1000, 1023, 1023},
        // The upper-left corner on the diagonal: S = 0, which counts as
        // non-negative; a point with T > 0 takes the upper triangle, which is
        // degenerate.
        {"S 0, T > 0: upper", {100, 100, 1900, 100, 1000, 1000, 1900, 1900}, 1000, 500, 0, 0},
        // The same corners, a point with T < 0: the lower triangle, D 810000,
        // X = 829350 * 400 / 810000 + 102 = 409.55 + 102 -> 511,
        // Y = 829350 * 900 / 810000 + 102 = 921.5 + 102 -> 1023.
        {"S 0, T < 0: lower", {100, 100, 1900, 100, 1000, 1000, 1900, 1900}, 500, 1000, 511, 1023},
        // T = 12000 * 200000 = 2.4e9 leaves 32 bits; it is positive, so with
        // S < 0 the lower triangle: D 48000000, X = 5529000 * 200000 / D + 102
        // = 23037.5 + 102 -> 23139, Y = 102. (The upper triangle would give
        // Y = 5759.375 + 102.)
        {"T beyond 32 bits", {0, 0, 16000, 0, 0, 16000, 16000, 12000}, 200000, 0, 23139, 102},
        // All corners equal: every D 0.
        {"all corners equal", {500, 500, 500, 500, 500, 500, 500, 500}, 700, 900, 0, 0},
        // D = 2 (corners 0, 4 and 2 apart) and a point 10^9 away: the
        // position is about 9.2e11, limited to the 32-bit range.
        {"far point, tiny D", {0, 0, 4, 0, 0, 4, 2, 2}, 1000000000, 1000000000, INT_MAX, INT_MAX},
        {"far point, tiny D, negative", {0, 0, 4, 0, 0, 4, 2, 2}, -1000000000, -1000000000, INT_MIN,
         INT_MIN},
    };
    for (const MapCase& mc : cases) {
        tagCalInfo corners;
        CalInfoFromValues(mc.corners, &corners);
        tagCornerFrame frame;
        LinzCornerFrame(&corners, &frame);
        int X = -1, Y = -1;
        LinzMapPoint(&frame, mc.rawX, mc.rawY, &X, &Y);
        EXPECT_EQ(X, mc.X) << mc.what;
        EXPECT_EQ(Y, mc.Y) << mc.what;
    }
}

TEST(Linearisation, FarPointsSaturateInsteadOfWrapping)
{
    // Corners (0, 0), (4, 0), (0, 4), (2, 2): the corners themselves give
    // (0, 0), (-1, 0), (0, -1), (-1, 0) by the truncations; every other grid
    // point lies 10^9 raw units away and maps far outside the 32-bit range.
    Raw raw;
    for (int g = 0; g < 25; ++g) {
        raw.x[g] = 1000000000;
        raw.y[g] = 1000000000;
    }
    raw.x[0] = 0; raw.y[0] = 0;
    raw.x[4] = 4; raw.y[4] = 0;
    raw.x[20] = 0; raw.y[20] = 4;
    raw.x[24] = 2; raw.y[24] = 2;
    tagLinzInfo info;
    ASSERT_EQ(CalcLinzInfo(25, raw.x, raw.y, &info), 1);
    for (int g = 0; g < 25; ++g) {
        const int c = g % 5, r = g / 5;
        int dx = 127, dy = 127;
        if (g == 0) { dx = 0; dy = 0; }
        if (g == 4) { dx = -1; dy = 0; }
        if (g == 20) { dx = 0; dy = -1; }
        if (g == 24) { dx = -1; dy = 0; }
        EXPECT_EQ(Entry(info, c, r).m_dx, dx) << "grid point " << g;
        EXPECT_EQ(Entry(info, c, r).m_dy, dy) << "grid point " << g;
        if (dx == 127) {
            // Unclamped residual: the limited position less the true one.
            EXPECT_EQ(raw.x[g], INT_MAX - kGrid[c]) << "grid point " << g;
            EXPECT_EQ(raw.y[g], INT_MAX - kGrid[r]) << "grid point " << g;
        }
    }
}

TEST(Linearisation, ClampEachValueOnItsOwn)
{
    struct Case {
        int in, out;
    };
    const Case clamp[] = {{0, 0},       {127, 127},       {128, 127},  {-127, -127},
                          {-128, -127}, {INT_MAX, 127},   {INT_MIN, -127}, {-1, -1}};
    for (const Case& c : clamp)
        EXPECT_EQ(ClampResidual(c.in), c.out) << c.in;

    // Pairs at grid points whose column and row differ, so that the
    // column-by-column storage shows.
    struct Pair {
        int g, dx, dy, wantDx, wantDy;
    };
    const Pair pairs[] = {
        {1, -300, 5, -127, 5},      // column 1, row 0 -> entry 5
        {5, 5, -300, 5, -127},      // column 0, row 1 -> entry 1
        {13, 128, -128, 127, -127}, // column 3, row 2 -> entry 17
        {21, 127, -127, 127, -127}, // column 1, row 4 -> entry 9
    };
    int dx[25] = {}, dy[25] = {};
    for (const Pair& p : pairs) {
        dx[p.g] = p.dx;
        dy[p.g] = p.dy;
    }
    tagLinzInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    LinzStoreResiduals(dx, dy, &info);
    const int entryOf[] = {5, 1, 17, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.m_Delta[entryOf[i]].m_dx, pairs[i].wantDx) << "grid point " << pairs[i].g;
        EXPECT_EQ(info.m_Delta[entryOf[i]].m_dy, pairs[i].wantDy) << "grid point " << pairs[i].g;
    }
    EXPECT_EQ(info.m_Delta[0].m_dx, 0);
    EXPECT_EQ(info.m_Delta[24].m_dy, 0);
    // The header is not the store's business.
    int16_t header[8];
    CalInfoToValues(&info.m_Corner, header);
    EXPECT_EQ(static_cast<uint16_t>(header[0]), 0x5A5A);
}

TEST(Linearisation, OnlyNineOrTwentyFiveMeasuredPoints)
{
    for (int measured : {0, 4, 8, 10, 24, 26, -9}) {
        Raw raw = Measure(25, 100, 450);
        Raw before = raw;
        tagLinzInfo info;
        std::memset(&info, 0x5A, sizeof(info));
        EXPECT_EQ(CalcLinzInfo(measured, raw.x, raw.y, &info), 0) << measured;
        EXPECT_EQ(std::memcmp(&raw, &before, sizeof(raw)), 0) << measured;
        EXPECT_EQ(info.m_Delta[3].m_dx, 0x5A5A) << measured;
    }
}

}  // namespace
