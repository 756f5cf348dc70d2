// Whether measured raw points define a mapping: the singular cases fail,
// and every mirroring and swap of the raw axes leaves the answer as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calib/corners.h"
#include "calib/mapping_check.h"
#include "panel_mounting.h"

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

TEST(MappingCheck, CornersFailOnlyWhenSomeThreeLieInALine)
{
    const CornerCase cases[] = {
        // Panels that map: a real one, the identity corners, a rotated and
        // sheared one, and a small one.
        {"measured panel", {{300, 250}, {3700, 200}, {320, 3850}, {3750, 3800}}, 1},
        {"identity corners", {{102, 102}, {1945, 102}, {102, 1945}, {1945, 1945}}, 1},
        {"turned by a few degrees", {{500, 300}, {3900, 600}, {200, 3700}, {3600, 4000}}, 1},
        {"small panel", {{10, 10}, {14, 10}, {10, 14}, {14, 14}}, 1},
        // A quadrilateral that is not convex still maps.
        {"dart", {{100, 100}, {3900, 100}, {100, 3900}, {1500, 1500}}, 1},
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
        // Three corners in a line: the lower left halfway between its two
        // neighbours.
        {"lower left between its neighbours", {{2000, 2000}, {3900, 100}, {100, 3900}, {3900, 3900}}, 0},
        // Nearly in a line, as the map sees it: a cross product of 3 gives
        // D = 0, one of 4 gives D = -1.
        {"cross product 3", {{100, 100}, {1097, 1096}, {100, 3000}, {1100, 1099}}, 0},
        {"cross product 4", {{100, 100}, {1096, 1095}, {100, 3000}, {1100, 1099}}, 1},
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

TEST(MappingCheck, GridFailsOnlyOnSingularCornersOrACollapsedRowOrColumn)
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
        // One point of a row on its neighbour: the row still spans.
        {"25 points, two points of row 2 together", 25,
         [](int g, int* x, int* y) {
             if (g == 11) {
                 *x = 100 + 450 * 2;
                 *y = 100 + 450 * 2;
             }
         },
         1},
        // Singular.
        {"one point, 25 points", 25, [](int, int* x, int* y) { *x = *y = 8000; }, 0},
        {"one point, 9 points", 9, [](int, int* x, int* y) { *x = *y = 8000; }, 0},
        {"bottom row collapsed, 9 points", 9, collapseRow(0), 0},
        {"middle row collapsed, 9 points", 9, collapseRow(2), 0},
        {"middle row collapsed, 25 points", 25, collapseRow(2), 0},
        {"row 3 collapsed, 25 points", 25, collapseRow(3), 0},
        {"middle column collapsed, 9 points", 9, collapseColumn(2), 0},
        {"column 1 collapsed, 25 points", 25, collapseColumn(1), 0},
        {"top corners together", 25,
         [](int g, int* x, int* y) {
             if (g == 24) {
                 *x = 100;
                 *y = 1900;
             }
         },
         0},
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

}  // namespace
