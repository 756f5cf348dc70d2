// Bilinear interpolation of the nine measured residuals onto the 5 x 5 grid.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "calc/interpolation.h"

namespace {

const int kSentinel = 0x5A5A5A5A;

struct Grid {
    int x[25];
    int y[25];
    Grid()
    {
        for (int g = 0; g < 25; ++g) {
            x[g] = kSentinel;
            y[g] = kSentinel;
        }
    }
};

// Sets the nine measured grid points from two 3 x 3 tables [row][column]
// (rows and columns 0, 2 and 4 of the grid).
void SetMeasured(Grid& grid, const int (&mx)[3][3], const int (&my)[3][3])
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            grid.x[r * 10 + c * 2] = mx[r][c];
            grid.y[r * 10 + c * 2] = my[r][c];
        }
    }
}

void InterpolateAll(Grid& grid)
{
    CalDeltaA(grid.x, grid.y);
    CalDeltaB(grid.x, grid.y);
    CalDeltaC(grid.x, grid.y);
    CalDeltaD(grid.x, grid.y);
}

struct GroupCase {
    const char* name;
    void (*fn)(int*, int*);
    std::vector<int> corners;
    std::vector<int> points;
};

const GroupCase kGroups[] = {
    {"A", CalDeltaA, {0, 2, 10, 12}, {1, 5, 6, 7, 11}},
    {"B", CalDeltaB, {2, 4, 12, 14}, {3, 8, 9, 13}},
    {"C", CalDeltaC, {10, 12, 20, 22}, {15, 16, 17, 21}},
    {"D", CalDeltaD, {12, 14, 22, 24}, {18, 19, 23}},
};

TEST(Interpolation, EachGroupWritesOnlyItsOwnPointsAndEqualCornersGiveThatValue)
{
    for (const GroupCase& gc : kGroups) {
        for (int value : {37, -5, 0}) {
            Grid grid;
            for (int g : gc.corners) {
                grid.x[g] = value;
                grid.y[g] = -value - 1;
            }
            gc.fn(grid.x, grid.y);
            std::set<int> points(gc.points.begin(), gc.points.end());
            std::set<int> corners(gc.corners.begin(), gc.corners.end());
            for (int g = 0; g < 25; ++g) {
                if (points.count(g)) {
                    EXPECT_EQ(grid.x[g], value) << "group " << gc.name << " point " << g;
                    EXPECT_EQ(grid.y[g], -value - 1) << "group " << gc.name << " point " << g;
                } else if (corners.count(g)) {
                    EXPECT_EQ(grid.x[g], value) << "group " << gc.name << " corner " << g;
                    EXPECT_EQ(grid.y[g], -value - 1) << "group " << gc.name << " corner " << g;
                } else {
                    EXPECT_EQ(grid.x[g], kSentinel) << "group " << gc.name << " touched " << g;
                    EXPECT_EQ(grid.y[g], kSentinel) << "group " << gc.name << " touched " << g;
                }
            }
        }
    }
}

TEST(Interpolation, AllFourGroupsFillEverySixteenUnmeasuredPoints)
{
    Grid grid;
    const int m[3][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    const int n[3][3] = {{-4, -4, -4}, {-4, -4, -4}, {-4, -4, -4}};
    SetMeasured(grid, m, n);
    InterpolateAll(grid);
    for (int g = 0; g < 25; ++g) {
        EXPECT_EQ(grid.x[g], 9) << "grid point " << g;
        EXPECT_EQ(grid.y[g], -4) << "grid point " << g;
    }
}

TEST(Interpolation, SingleResidualSpreadsWithTheControllersOffsets)
{
    // X residual 110 at grid point 2, 0 at every other measured point.
    // Group A (u 410): point 1 = trunc(48.91) = 48, point 6 = 48.92 - 21.75
    // = 27.16, point 7 = 110 - 48.92 = 61.08. Group B (u 511, not 512):
    // point 3 = 110 - 60.97 = 49.03, point 8 = 27.18, points 9 and 13 just
    // above 0. Point 11 is 48.92 - 48.92 = 0 exactly.
    Grid grid;
    const int m[3][3] = {{0, 110, 0}, {0, 0, 0}, {0, 0, 0}};
    const int zero[3][3] = {};
    SetMeasured(grid, m, zero);
    InterpolateAll(grid);
    int expected[25] = {};
    expected[2] = 110;
    expected[1] = 48;
    expected[3] = 49;
    expected[6] = 27;
    expected[7] = 61;
    expected[8] = 27;
    for (int g = 0; g < 25; ++g) {
        EXPECT_EQ(grid.x[g], expected[g]) << "grid point " << g;
        EXPECT_EQ(grid.y[g], 0) << "grid point " << g;  // X and Y are independent
    }
}

TEST(Interpolation, LinearCornersGiveEachPointsOwnOffsets)
{
    // X corners 0, 922, 0, 922 make the value exactly u, Y corners 0, 0,
    // 922, 922 exactly v: every point shows the offsets its group uses,
    // which are not always the grid distances (511, 411, 921, 922).
    struct Offsets {
        int point, u, v;
    };
    const std::vector<Offsets> want[4] = {
        {{1, 410, 0}, {5, 0, 410}, {6, 410, 410}, {7, 922, 410}, {11, 410, 922}},
        {{3, 511, 0}, {8, 511, 411}, {9, 921, 411}, {13, 511, 921}},
        {{15, 0, 511}, {16, 411, 511}, {17, 922, 511}, {21, 411, 921}},
        {{18, 511, 511}, {19, 922, 511}, {23, 511, 921}},
    };
    for (int k = 0; k < 4; ++k) {
        const GroupCase& gc = kGroups[k];
        Grid grid;
        const int cx[4] = {0, 922, 0, 922};
        const int cy[4] = {0, 0, 922, 922};
        for (int i = 0; i < 4; ++i) {
            grid.x[gc.corners[i]] = cx[i];
            grid.y[gc.corners[i]] = cy[i];
        }
        gc.fn(grid.x, grid.y);
        for (const Offsets& o : want[k]) {
            EXPECT_EQ(grid.x[o.point], o.u) << "group " << gc.name << " point " << o.point;
            EXPECT_EQ(grid.y[o.point], o.v) << "group " << gc.name << " point " << o.point;
        }
    }
}

struct DeltaCase {
    const char* what;
    tagInt2D corners;
    int group;   // index into kGroups: 0 A, 1 B, 2 C, 3 D
    int point;   // grid index of the evaluated point
    int expectX;
    int expectY;
};

// Runs one group on a grid whose group corners hold the record's values.
void RunCase(const DeltaCase& dc, int* outX, int* outY)
{
    Grid grid;
    const GroupCase& gc = kGroups[dc.group];
    for (int k = 0; k < 4; ++k) {
        grid.x[gc.corners[k]] = dc.corners.m_X[k];
        grid.y[gc.corners[k]] = dc.corners.m_Y[k];
    }
    gc.fn(grid.x, grid.y);
    *outX = grid.x[dc.point];
    *outY = grid.y[dc.point];
}

TEST(Interpolation, TruncationPrecisionAndRangeCases)
{
    const DeltaCase cases[] = {
        // -10 + (-10) * 410 / 922 = -14.45: toward zero.
        {"negative truncates toward zero", {{-10, -20, -10, -20}, {0, 0, 0, 0}}, 0, 1,
         -14, 0},
        // Y corners 0, 0, -1, -1: v 922 reaches -1 exactly, v 921 gives -0.9989.
        {"group A point 11 full side", {{0, 0, 0, 0}, {0, 0, -1, -1}}, 0, 11, 0, -1},
        {"group B point 13 one short", {{0, 0, 0, 0}, {0, 0, -1, -1}}, 1, 13, 0, 0},
        // The exact value is 93; with a 64-bit significand and this order of
        // additions the sum is 93 - 2^-56, so the stored value is 92. A 53-bit
        // double would round to 93.
        {"extended precision", {{-33, 71, 298, -163}, {0, 0, 0, 0}}, 0, 11, 92, 0},
        // Differences of 2^32 - 1 leave 32 bits and must not wrap:
        // -2^31 + (2^32 - 1) * 410 / 922 = -237574113.35.
        {"wide difference", {{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
         0, 1, -237574113, INT_MAX},
        // u 922: V0 + (V1 - V0) = V1 exactly even at the extremes.
        {"full span at the extremes", {{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, {INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
         0, 7, INT_MAX, INT_MIN},
        // V0 + V3 - V1 - V2 = -8e9: the cross-term product leaves 32 bits.
        // Point 17 of group C (u 922, v 511) is V1 + (V3 - V1) * 511 / 922
        // = 2e9 - 4e9 * 511 / 922 = -216919739.69.
        {"wide cross term", {{-2000000000, 2000000000, 2000000000, -2000000000}, {0, 0, 0, 0}},
         2, 17, -216919739, 0},
    };
    for (const DeltaCase& dc : cases) {
        int x = 0, y = 0;
        RunCase(dc, &x, &y);
        EXPECT_EQ(x, dc.expectX) << dc.what;
        EXPECT_EQ(y, dc.expectY) << dc.what;
    }
}

// Group A's point 11 (u 410, v 922) with X corners -33, 71, 298, -163: the
// exact value is 93, as the integers below show, but with a 64-bit
// significand and the controller's order of additions the sum is
// 93 - 2^-56, so the result is 92. Arithmetic that is exact, or rounds to a
// 53-bit double after each step, gives 93: the case tells them apart. The
// test asserts the documented results, not the platform's own floating
// point, which on an x87 evaluates doubles in extended precision.
static_assert(-33 * 850084 + (71 + 33) * 410 * 922 + (298 + 33) * 922 * 922 + (-33 - 163 - 298 - 71) * 410 * 922 ==
                  93 * 850084,
              "the exact value of the precision case is 93");

TEST(Interpolation, PrecisionCaseFallsBelowItsExactValueAndCalDeltaMatchesTheGroup)
{
    // CalDelta itself, with group A's offsets: point 11 is entry 4.
    const int spanX[5] = {410, 0, 410, 922, 410};
    const int spanY[5] = {0, 410, 410, 410, 922};
    const tagInt2D rec = {{-33, 71, 298, -163}, {298, -163, -33, 71}};
    int x = 0, y = 0;
    CalDelta(&rec, 4, spanX, spanY, &x, &y);
    EXPECT_EQ(x, 92);
    // Y, the corners in another order: 298 + (-163 - 298) * 410 / 922
    // + (-33 - 298) * 922 / 922 + (298 + 71 + 33 + 163) * 410 * 922 / 850084
    // = 298 - 205 - 331 + 251.25 = 13.25.
    EXPECT_EQ(y, 13);

    // The group gives point 11 the same pair.
    int groupX = 0, groupY = 0;
    RunCase({"group A point 11", rec, 0, 11, 0, 0}, &groupX, &groupY);
    EXPECT_EQ(groupX, 92);
    EXPECT_EQ(groupY, 13);
}

}  // namespace
