// The eight ways a panel can be mounted, for the calibration arithmetic's
// tests: raw x may fall to the right, raw y may fall upward, and the
// controller's axes may be swapped.
#ifndef TESTS_CALC_PANEL_MOUNTING_H
#define TESTS_CALC_PANEL_MOUNTING_H

#include <cmath>

struct Mounting {
    const char* name;
    bool invertX, invertY, swap;
};

const Mounting kMountings[] = {
    {"plain", false, false, false},      {"x inverted", true, false, false},
    {"y inverted", false, true, false},  {"both inverted", true, true, false},
    {"swapped", false, false, true},     {"swapped, x inverted", true, false, true},
    {"swapped, y inverted", false, true, true}, {"swapped, both inverted", true, true, true},
};

// Raw report of the point (a, b) of an upright panel as a panel of the given
// mounting gives it.
inline void Mount(const Mounting& m, double a, double b, int* rawX, int* rawY)
{
    double x = m.swap ? b : a;
    double y = m.swap ? a : b;
    if (m.invertX)
        x = 12000 - x;
    if (m.invertY)
        y = 12000 - y;
    *rawX = static_cast<int>(std::lround(x));
    *rawY = static_cast<int>(std::lround(y));
}

#endif
