// Where the dialog's buttons lie, in the dialog's own coordinates, for the
// tests, the benchmarks and scripts/run.sh, which click them from outside the
// program (the buttons are no X windows of their own). The dialog test checks
// each point against the real layout. scripts/run.sh reads the table below
// as text: keep one button a line, as {"text", x, y},
#ifndef TESTS_SUPPORT_DIALOG_GEOMETRY_H
#define TESTS_SUPPORT_DIALOG_GEOMETRY_H

struct ButtonSpot {
    const char* text;
    int x;
    int y;
};

const ButtonSpot kButtonSpots[] = {
    {"4Pts Cal", 75, 193},
    {"9Pts Cal", 184, 193},
    {"25Pts Cal", 293, 193},
    {"Draw Test", 403, 193},
    {"OK", 428, 267},
};

#endif
