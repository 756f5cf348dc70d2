// Where the dialog's buttons lie, in the dialog's own coordinates, for tests
// that click them from outside the program (the buttons are no X windows of
// their own). The dialog test checks each point against the real layout.
#ifndef TESTS_APP_DIALOG_GEOMETRY_H
#define TESTS_APP_DIALOG_GEOMETRY_H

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
