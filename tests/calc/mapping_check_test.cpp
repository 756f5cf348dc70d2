// Whether measured raw points define a usable mapping: points too close
// together, folded or singular fail, and so do grid points too far from where
// the corners put them for the residual table; small, bowed but working
// panels pass, and every mirroring and swap of the raw axes leaves the
// answer as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "calc/corners.h"
#include "calc/mapping_check.h"
#include "tests/calc/panel_mounting.h"

namespace {

// Corners given as four raw points in tagCalInfo order.
struct CornerCase {
    const char* name;
    int p[4][2];  // lower left, lower right, upper left, upper right
    int defined;
};

tagCalInfo MountedCorners(const CornerCase& c, const Mounting& m)
{
    int16_t values[8];
    for (int k = 0; k < 4; ++k) {
        int x, y;
        Mount(m, c.p[k][0], c.p[k][1], &x, &y);
        values[2 * k] = static_cast<int16_t>(x);
        values[2 * k + 1] = static_cast<int16_t>(y);
    }
    tagCalInfo info;
    CalInfoFromValues(values, &info);
    return info;
}

TEST(MappingCheck, CornersFailWhenTooSmallFoldedOrThreeInALine)
{
    const CornerCase cases[] = {
        // Panels that map: a real one, the identity corners, a rotated and
        // sheared one, a 14-bit controller's, and a small but working one at
        // 1/16 of the usual span of these tests' panels (1800 raw units).
        {"measured panel", {{300, 250}, {3700, 200}, {320, 3850}, {3750, 3800}}, 1},
        {"identity corners", {{102, 102}, {1945, 102}, {102, 1945}, {1945, 1945}}, 1},
        {"turned by a few degrees", {{500, 300}, {3900, 600}, {200, 3700}, {3600, 4000}}, 1},
        {"14-bit panel", {{500, 400}, {15800, 450}, {450, 15900}, {15850, 15950}}, 1},
        {"1/16 of the usual span", {{100, 100}, {212, 100}, {100, 212}, {212, 212}}, 1},
        // Too small: a dead panel that reports one spot, within a 10 x 10
        // square; the floor of 64 raw units on each raw axis, reached and
        // missed by one, by a square panel and by a wide one.
        {"inside a 10 x 10 square", {{8000, 8000}, {8010, 8001}, {8001, 8010}, {8009, 8009}}, 0},
        {"inside a 4 x 4 square", {{10, 10}, {14, 10}, {10, 14}, {14, 14}}, 0},
        {"square of the floor's span", {{1000, 1000}, {1064, 1000}, {1000, 1064}, {1064, 1064}}, 1},
        {"square one short of the floor", {{1000, 1000}, {1063, 1000}, {1000, 1063}, {1063, 1063}}, 0},
        {"wide, 64 high", {{100, 100}, {3900, 100}, {100, 164}, {3900, 164}}, 1},
        {"wide, 63 high", {{100, 100}, {3900, 100}, {100, 163}, {3900, 163}}, 0},
        // Each triangle of the map at least as large as in the square of the
        // floor's span: the diagonal from lower left to upper right at least
        // 64 sqrt(2) long, and the upper-left and lower-right corners at least
        // 64 / sqrt(2) from it, both exactly reached here. One unit less
        // fails.
        {"diagonal 64 sqrt(2) long", {{100, 100}, {3900, 100}, {100, 3900}, {164, 164}}, 1},
        {"diagonal one unit shorter", {{100, 100}, {3900, 100}, {100, 3900}, {163, 164}}, 0},
        {"lower right 32 sqrt(2) from the diagonal", {{100, 100}, {2032, 1968}, {100, 3900}, {3900, 3900}}, 1},
        {"lower right 31 sqrt(2) from the diagonal", {{100, 100}, {2031, 1969}, {100, 3900}, {3900, 3900}}, 0},
        {"upper left 32 sqrt(2) from the diagonal", {{100, 100}, {3900, 100}, {1968, 2032}, {3900, 3900}}, 1},
        {"upper left 31 sqrt(2) from the diagonal", {{100, 100}, {3900, 100}, {1969, 2031}, {3900, 3900}}, 0},
        // A sliver: the lower right reported near the middle of the panel,
        // on its own side of the diagonal, or next to the upper right.
        {"lower right near the middle", {{300, 250}, {2030, 2000}, {320, 3850}, {3750, 3800}}, 0},
        {"lower right next to the upper right", {{300, 250}, {3760, 3770}, {320, 3850}, {3750, 3800}}, 0},
        // A hair off the diagonal: D = 0 (cross product 3) or D = -1 (cross
        // product 4), a sliver either way, with its short side next to the
        // upper right.
        {"lower right a hair off the diagonal, cross 3", {{100, 100}, {1097, 1096}, {100, 3000}, {1100, 1099}}, 0},
        {"lower right a hair off the diagonal, cross 4", {{100, 100}, {1096, 1095}, {100, 3000}, {1100, 1099}}, 0},
        // Folded: two sides cross (the right-hand corners swapped, or the
        // upper ones), or a dart whose inward corner is the upper left or
        // the lower right, so that its two triangles overlap.
        {"bow-tie, top and bottom crossing", {{300, 250}, {3750, 3800}, {320, 3850}, {3700, 200}}, 0},
        {"bow-tie, left and right crossing", {{300, 250}, {3700, 200}, {3750, 3800}, {320, 3850}}, 0},
        {"dart, upper left inward", {{100, 100}, {3900, 100}, {2500, 1500}, {3900, 3900}}, 0},
        {"dart, lower right inward", {{100, 100}, {1500, 2500}, {100, 3900}, {3900, 3900}}, 0},
        // A dart whose inward corner ends the diagonal keeps its triangles
        // apart and still maps.
        {"dart, upper right inward", {{100, 100}, {3900, 100}, {100, 3900}, {1500, 1500}}, 1},
        {"dart, lower left inward", {{2500, 2500}, {3900, 100}, {100, 3900}, {3900, 3900}}, 1},
        // Singular: a panel that reports one place wherever it is touched,
        // a run that captured nothing, corners with no span on raw y (all
        // on one horizontal line), corners on one slanted line.
        {"one point", {{8000, 8000}, {8000, 8000}, {8000, 8000}, {8000, 8000}}, 0},
        {"all zero", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
        {"no span on y", {{100, 500}, {3900, 500}, {120, 500}, {3880, 500}}, 0},
        {"on one slanted line", {{100, 100}, {1300, 1300}, {2500, 2500}, {3700, 3700}}, 0},
        // Two corners at one place: an edge collapsed, a diagonal collapsed,
        // the two off-diagonal corners together.
        {"bottom edge collapsed", {{300, 250}, {300, 250}, {320, 3850}, {3750, 3800}}, 0},
        {"diagonal collapsed", {{300, 250}, {3700, 200}, {320, 3850}, {300, 250}}, 0},
        {"lower right on upper left", {{300, 250}, {320, 3850}, {320, 3850}, {3750, 3800}}, 0},
        // Three corners in a line, each of the four triangles in turn: the
        // corner left out lies elsewhere, and the three others are a corner
        // halfway between its two neighbours. The triangles without the
        // upper right and without the lower left are not the map's own, and
        // only this rule refuses them.
        {"lower left between its neighbours", {{2000, 2000}, {3900, 100}, {100, 3900}, {3900, 3900}}, 0},
        {"upper right between its neighbours", {{100, 100}, {3900, 100}, {100, 3900}, {2000, 2000}}, 0},
        {"lower right on the diagonal", {{100, 100}, {2000, 2000}, {100, 3900}, {3900, 3900}}, 0},
        {"upper left on the diagonal", {{100, 100}, {3900, 100}, {2000, 2000}, {3900, 3900}}, 0},
        // Nearly in a line, as the map measures it: a cross product of 3
        // gives D = 0, one of 4 gives D = 1 (or -1), which maps.
        {"lower left nearly between, cross product 3", {{1999, 2002}, {3900, 100}, {101, 3901}, {3900, 3900}}, 0},
        {"lower left nearly between, cross product 4", {{1999, 2002}, {3900, 100}, {102, 3900}, {3900, 3900}}, 1},
        {"upper right nearly between, cross product 3", {{100, 100}, {3901, 100}, {100, 3899}, {2002, 1998}}, 0},
        {"upper right nearly between, cross product 4", {{100, 100}, {3900, 100}, {102, 3900}, {1999, 2002}}, 1},
    };
    for (const CornerCase& c : cases) {
        for (const Mounting& m : kMountings) {
            SCOPED_TRACE(std::string(c.name) + ", " + m.name);
            const tagCalInfo corners = MountedCorners(c, m);
            EXPECT_EQ(c.defined, CornersDefineMapping(&corners));
        }
    }
}

// A panel of raw x = 100 + 450 column and raw y = 100 + 450 row at every grid
// point, bent by the case, then mounted.
struct GridCase {
    const char* name;
    int measured;
    std::function<void(int g, int* x, int* y)> bend;
    int defined;
};

void Straight(int, int*, int*) {}

int GridDefined(const GridCase& c, const Mounting& m)
{
    int rawX[25], rawY[25];
    for (int g = 0; g < 25; ++g) {
        int x = 100 + 450 * (g % 5);
        int y = 100 + 450 * (g / 5);
        c.bend(g, &x, &y);
        Mount(m, x, y, &rawX[g], &rawY[g]);
    }
    return GridDefinesMapping(c.measured, rawX, rawY);
}

// A panel bowed along its raw axes by b at mid-axis, as the simulator models
// it: 4 t (1 - t) b at the fraction t of the way across.
std::function<void(int, int*, int*)> Bowed(double b)
{
    return [b](int g, int* x, int* y) {
        const double t = (g % 5) / 4.0, s = (g / 5) / 4.0;
        *x += static_cast<int>(std::lround(4 * t * (1 - t) * b));
        *y += static_cast<int>(std::lround(4 * s * (1 - s) * b));
    };
}

// A panel whose raw points are an affine image of the calibrated space: the
// calibrated point (X, Y) reads as the lower-left corner plus along times
// (X - 102) / 1843 plus up times (Y - 102) / 1843. Its corners span a
// parallelogram, which their map undoes exactly up to the rounding of the
// raw points.
struct AffinePanel {
    double x0, y0;          // the lower-left corner
    double alongX, alongY;  // from the lower-left to the lower-right corner
    double upX, upY;        // from the lower-left to the upper-left corner
};

// Raw = 300 + the calibrated position: the map is exact, so each residual
// is how far, in calibrated units, its grid point was measured off its place.
const AffinePanel kExactPanel = {402, 402, 1843, 0, 0, 1843};

// Panels whose columns, or rows, lean two raw units across for one along.
const AffinePanel kColumnsLeaning = {2900, 500, 3600, 0, -2400, 1200};
const AffinePanel kRowsLeaning = {500, 2900, 1200, -2400, 0, 3600};

// A panel height raw units high whose columns lean 1000 raw units over.
AffinePanel FlatLeaningPanel(double height)
{
    return {500, 500, 3800, 0, 1000, height};
}

// A grid point measured off its place, in calibrated units.
struct PointOff {
    int point, x, y;
};

// Every grid point of the panel where its map puts the point's place, but
// those measured off.
std::function<void(int, int*, int*)> OnPanel(const AffinePanel& p, const std::vector<PointOff>& offs = {})
{
    return [p, offs](int g, int* x, int* y) {
        const int grid[5] = {102, 512, 1024, 1536, 1945};
        double u = grid[g % 5] - 102, v = grid[g / 5] - 102;
        for (const PointOff& off : offs) {
            if (off.point == g) {
                u += off.x;
                v += off.y;
            }
        }
        *x = static_cast<int>(std::lround(p.x0 + (p.alongX * u + p.upX * v) / 1843));
        *y = static_cast<int>(std::lround(p.y0 + (p.alongY * u + p.upY * v) / 1843));
    };
}

TEST(MappingCheck, GridFailsOnBadCornersOrARowOrColumnTooShortOrTurningBack)
{
    auto collapseRow = [](int row) {
        return [row](int g, int* x, int* y) {
            if (g / 5 == row) {
                *x = 2000;
                *y = 100 + 450 * row;
            }
        };
    };
    auto collapseColumn = [](int column) {
        return [column](int g, int* x, int* y) {
            if (g % 5 == column) {
                *x = 100 + 450 * column;
                *y = 1000;
            }
        };
    };
    // The middle row measured from raw x 968 on in steps of step, its last
    // point at last.
    auto squeezeMiddleRow = [](int step, int last) {
        return [step, last](int g, int* x, int*) {
            if (g / 5 == 2)
                *x = g % 5 == 4 ? last : 968 + step * (g % 5);
        };
    };
    // A panel of 18 raw units a step, just above the floor (72 between its
    // corners), whose middle row runs from raw x 104 in steps of 16 to last:
    // its points lie at most 4 raw units (102 calibrated ones) from where
    // the corners put them, so only the row's own span decides.
    auto smallPanelSqueezedMiddleRow = [](int last) {
        return [last](int g, int* x, int* y) {
            *x = 100 + 18 * (g % 5);
            *y = 100 + 18 * (g / 5);
            if (g / 5 == 2)
                *x = g % 5 == 4 ? last : 104 + 16 * (g % 5);
        };
    };
    // Grid point g measured off by (offX, offY) raw units.
    auto off = [](int point, int offX, int offY) {
        return [point, offX, offY](int g, int* x, int* y) {
            if (g == point) {
                *x += offX;
                *y += offY;
            }
        };
    };
    // Grid point g measured where grid point h lies.
    auto at = [](int g, int h) {
        return [g, h](int k, int* x, int* y) {
            if (k == g) {
                *x = 100 + 450 * (h % 5);
                *y = 100 + 450 * (h / 5);
            }
        };
    };
    // Every grid point between the corners (100, 100), (3900, 100),
    // (2500, 1500) and (3900, 3900), as the bilinear map of the four puts it.
    auto dart = [](int g, int* x, int* y) {
        const double t = (g % 5) / 4.0, s = (g / 5) / 4.0;
        const double ll[2] = {100, 100}, lr[2] = {3900, 100}, ul[2] = {2500, 1500}, ur[2] = {3900, 3900};
        const auto at = [&](int i) {
            return static_cast<int>(std::lround((1 - s) * ((1 - t) * ll[i] + t * lr[i]) +
                                                s * ((1 - t) * ul[i] + t * ur[i])));
        };
        *x = at(0);
        *y = at(1);
    };
    const GridCase cases[] = {
        {"straight, 25 points", 25, Straight, 1},
        {"straight, 9 points", 9, Straight, 1},
        // The 9-point screen never reads the grid points it does not measure.
        {"9 points, unmeasured points all at one place", 9,
         [](int g, int* x, int* y) {
             if ((g % 5) % 2 == 1 || (g / 5) % 2 == 1)
                 *x = *y = 0;
         },
         1},
        {"9 points, unmeasured row 1 collapsed", 9, collapseRow(1), 1},
        // Bowed panels: the rows and columns curve but go forward, and the
        // residuals fit the table. This panel's columns 1 and 3 already lie
        // 50 calibrated units from where the corners put them (the grid's
        // steps are uneven, the panel's even), so a bow adds to that: on 25
        // points a bow of 90 raw units at mid-axis gives at most 120, one of
        // 110 gives 135 at column 1, beyond the table. The 9-point screen
        // measures the middle column only: 120 gives 122, 130 gives 132.
        {"bowed, 25 points", 25, Bowed(90), 1},
        {"bowed, 9 points", 9, Bowed(120), 1},
        {"bowed beyond the table, 25 points", 25, Bowed(110), 0},
        {"bowed beyond the table, 9 points", 9, Bowed(130), 0},
        {"bowed by 300, 25 points", 25, Bowed(300), 0},
        {"bowed by 300, 9 points", 9, Bowed(300), 0},
        {"rows and columns curved sideways", 25,
         [](int g, int* x, int* y) {
             const double t = (g % 5) / 4.0, s = (g / 5) / 4.0;
             *y += static_cast<int>(std::lround(280 * t * (1 - t)));
             *x += static_cast<int>(std::lround(280 * s * (1 - s)));
         },
         1},
        {"rows and columns curved sideways beyond the table", 25,
         [](int g, int* x, int* y) {
             const double t = (g % 5) / 4.0, s = (g / 5) / 4.0;
             *y += static_cast<int>(std::lround(600 * t * (1 - t)));
             *x += static_cast<int>(std::lround(600 * s * (1 - s)));
         },
         0},
        {"bowed so far that it turns back, 25 points", 25, Bowed(900), 0},
        // One grid point measured off on both axes at once, every row and
        // column still going forward: residuals up to 127 fit the table (one
        // axis at a time, at every measured grid point: the test below).
        {"grid point 12 off by (127, -127)", 25, OnPanel(kExactPanel, {{12, 127, -127}}), 1},
        {"grid point 12 off by (-127, 127)", 9, OnPanel(kExactPanel, {{12, -127, 127}}), 1},
        {"grid point 7 off by (100, -100)", 25, OnPanel(kExactPanel, {{7, 100, -100}}), 1},
        // The centre touched 300 raw units off on each axis: some 307
        // calibrated units, still inside its row and column.
        {"9 points, centre touched 300 off", 9, off(12, 300, -300), 0},
        {"25 points, centre touched 300 off", 25, off(12, 300, -300), 0},
        // Grid point 7 touched 219 raw units left and 428 up: its row and
        // column still go forward (it stays 20 raw units below grid point
        // 12), but the cell between grid points 6, 7, 11 and 12 caves in to
        // a sliver, and the residual, (-225, 488), is beyond the table.
        {"25 points, grid point 7 touched off into the next cell", 25, off(7, -219, 428), 0},
        // A small but working panel at 1/16 of the span: 28 raw units a step.
        {"1/16 of the span, 25 points", 25,
         [](int g, int* x, int* y) {
             *x = 100 + 28 * (g % 5);
             *y = 100 + 28 * (g / 5);
         },
         1},
        {"1/16 of the span, 9 points", 9,
         [](int g, int* x, int* y) {
             *x = 100 + 28 * (g % 5);
             *y = 100 + 28 * (g / 5);
         },
         1},
        // A dead panel's one spot: the corners already fail.
        {"inside a 10 x 10 square, 25 points", 25,
         [](int g, int* x, int* y) {
             *x = 8000 + 2 * (g % 5);
             *y = 8000 + 2 * (g / 5);
         },
         0},
        {"inside a 10 x 10 square, 9 points", 9,
         [](int g, int* x, int* y) {
             *x = 8000 + 2 * (g % 5);
             *y = 8000 + 2 * (g / 5);
         },
         0},
        // A row shorter than the floor from its first point to its last,
        // with good corners: the floor reached, missed by one, and a 9-point
        // middle row of 40 raw units. Under corners far apart such a row's
        // points also lie too far from their places for the table, so the
        // floor's own bound shows on a panel whose corners are 72 apart.
        {"middle row spanning 64, 25 points", 25, smallPanelSqueezedMiddleRow(168), 1},
        {"middle row spanning 63, 25 points", 25, smallPanelSqueezedMiddleRow(167), 0},
        {"middle row spanning 64 under wide corners, 25 points", 25, squeezeMiddleRow(16, 1032), 0},
        {"middle row spanning 40, 9 points", 9, squeezeMiddleRow(10, 1008), 0},
        // Rows and columns that do not go forward at every step: two points
        // at one place, two points swapped, a row running the other way
        // round, a column turning back at its top.
        {"25 points, two points of row 2 together", 25, at(11, 12), 0},
        {"9 points, grid points 12 and 14 swapped", 9,
         [](int g, int* x, int*) {
             if (g == 12)
                 *x = 1900;
             if (g == 14)
                 *x = 1000;
         },
         0},
        {"25 points, middle row the other way round", 25,
         [](int g, int* x, int*) {
             if (g / 5 == 2)
                 *x = 100 + 450 * (4 - g % 5);
         },
         0},
        {"9 points, middle row the other way round", 9,
         [](int g, int* x, int*) {
             if (g / 5 == 2)
                 *x = 100 + 450 * (4 - g % 5);
         },
         0},
        {"25 points, column 3 turning back at its top", 25,
         [](int g, int*, int* y) {
             if (g == 18)
                 *y = 1950;
         },
         0},
        // Panels whose columns, or rows, lean far over: two raw units across
        // for one along. Two neighbouring points of column 1 (row 1) are
        // measured r calibrated units off their places on both axes, toward
        // each other along it and apart across it: on the screen the second
        // still lies 410 - 2r beyond the first, and every residual fits the
        // table. But across a lean that far the raw step between them runs
        // against the column's (row's) direction once r passes 93, and only
        // the forward check refuses it. On a panel whose corners form a
        // rectangle, a step turns back only where a residual leaves the
        // table.
        {"columns leaning far, two points of column 1 off by 80", 25,
         OnPanel(kColumnsLeaning, {{1, -80, 80}, {6, 80, -80}}), 1},
        {"columns leaning far, two points of column 1 off by 100", 25,
         OnPanel(kColumnsLeaning, {{1, -100, 100}, {6, 100, -100}}), 0},
        {"rows leaning far, two points of row 1 off by 80", 25, OnPanel(kRowsLeaning, {{5, 80, -80}, {6, -80, 80}}),
         1},
        {"rows leaning far, two points of row 1 off by 100", 25,
         OnPanel(kRowsLeaning, {{5, 100, -100}, {6, -100, 100}}), 0},
        // A panel 63 raw units high whose columns lean 1000 raw units over:
        // its rows and columns are long and go forward, and its residuals fit
        // the table, but its corners miss the floor on raw y. Only the
        // corners refuse it; at 64 raw units high it passes.
        {"flat panel, columns leaning, 64 high, 25 points", 25, OnPanel(FlatLeaningPanel(64)), 1},
        {"flat panel, columns leaning, 64 high, 9 points", 9, OnPanel(FlatLeaningPanel(64)), 1},
        {"flat panel, columns leaning, 63 high, 25 points", 25, OnPanel(FlatLeaningPanel(63)), 0},
        {"flat panel, columns leaning, 63 high, 9 points", 9, OnPanel(FlatLeaningPanel(63)), 0},
        // The grid drawn between corners that form a dart, the upper left
        // pointing in: every row and column goes forward. The corners refuse
        // it, and so does the range check: a fold puts the lower-right corner
        // on the upper left's side of the diagonal, which the map sends to
        // the screen's upper-left half, so that corner's own residual is
        // some 900 calibrated units or more on one axis.
        {"between dart corners, upper left inward, 25 points", 25, dart, 0},
        {"between dart corners, upper left inward, 9 points", 9, dart, 0},
        // Singular.
        {"one point, 25 points", 25, [](int, int* x, int* y) { *x = *y = 8000; }, 0},
        {"one point, 9 points", 9, [](int, int* x, int* y) { *x = *y = 8000; }, 0},
        {"bottom row collapsed, 9 points", 9, collapseRow(0), 0},
        {"middle row collapsed, 9 points", 9, collapseRow(2), 0},
        {"middle row collapsed, 25 points", 25, collapseRow(2), 0},
        {"row 3 collapsed, 25 points", 25, collapseRow(3), 0},
        {"middle column collapsed, 9 points", 9, collapseColumn(2), 0},
        {"column 1 collapsed, 25 points", 25, collapseColumn(1), 0},
        {"top corners together", 25, at(24, 20), 0},
        // Neither 9 nor 25 measured points.
        {"4 points", 4, Straight, 0},
    };
    for (const GridCase& c : cases) {
        for (const Mounting& m : kMountings) {
            SCOPED_TRACE(std::string(c.name) + ", " + m.name);
            EXPECT_EQ(c.defined, GridDefined(c, m));
        }
    }
}

// The range check at every grid point it measures but the corners, on each
// axis and to either side: a residual of 127 fits the table, 128 does not.
// One grid point is measured off its place on a panel whose map is exact,
// so its residual is the offset itself. Its neighbours lie 409 calibrated
// units or more away, so at 128 its row and column still go forward and
// only the range check refuses it. The corners are left out: the map is
// drawn from them, so their own residuals are only its truncations, and a
// corner measured off moves the map rather than its own residual.
TEST(MappingCheck, ResidualJustBeyondTheTableIsRefusedAtEveryMeasuredPoint)
{
    const struct {
        int measured;
        std::vector<int> points;
    } screens[] = {
        {9, {2, 10, 12, 14, 22}},
        {25, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23}},
    };
    const struct {
        int x, y;
        int defined;
    } offsets[] = {
        {127, 0, 1}, {128, 0, 0}, {-127, 0, 1}, {-128, 0, 0},
        {0, 127, 1}, {0, 128, 0}, {0, -127, 1}, {0, -128, 0},
    };
    for (const auto& screen : screens) {
        for (const int g : screen.points) {
            for (const auto& off : offsets) {
                const GridCase c = {"", screen.measured, OnPanel(kExactPanel, {{g, off.x, off.y}}), off.defined};
                for (const Mounting& m : kMountings) {
                    SCOPED_TRACE(testing::Message() << screen.measured << " points, grid point " << g << " off by ("
                                                    << off.x << ", " << off.y << "), " << m.name);
                    EXPECT_EQ(c.defined, GridDefined(c, m));
                }
            }
        }
    }
}

}  // namespace
