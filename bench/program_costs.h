// The costs of the real program that a user sees from outside, on the X
// server the benchmark watches: how long a dialog program takes from its
// start to its mapped dialog and what it then holds in memory, and how long
// a completed 9-point calibration keeps the user waiting after the last
// pen-up before its message box comes.
#ifndef BENCH_PROGRAM_COSTS_H
#define BENCH_PROGRAM_COSTS_H

#include <string>
#include <vector>

#include "bench/outside_view.h"
#include "tests/support/sim_process.h"
#include "tests/support/x_probe.h"

// How a dialog program is started: its path, the environment variables taken
// out of the benchmark's environment and the NAME=VALUE entries put in, and
// the title of the dialog it shows.
struct DialogProgram {
    std::string m_Path;
    std::vector<std::string> m_Unset;
    std::vector<std::string> m_Set;
    std::string m_Title;
};

struct DialogStart {
    double m_Seconds = 0;  // from the fork to the dialog's window mapped
    double m_RssMiB = 0;   // VmRSS at the dialog, once steady
};

// Starts the program, waits for its dialog, reads its memory, and closes it
// with the window manager's close request.
bool MeasureDialogStart(OutsideView& view, XProbe& probe, const DialogProgram& program, DialogStart* figures,
                        std::string* error);

struct PenUpWait {
    double m_Seconds = 0;  // from the last pen-up to the box's window mapped
    int m_Requests = 0;    // requests the tool made in between
};

// Starts the tool at its dialog and runs `runs` 9-point calibrations in it,
// each pressed by the simulator: "9Pts Cal" clicked, the nine targets
// touched, the box awaited and dismissed. The last pen-up is the
// simulator's log line written right after it; the request count comes
// from the same log. False when a run did not complete.
bool MeasurePenUpToBox(OutsideView& view, XProbe& probe, SimProcess& sim, const DialogProgram& tool, int runs,
                       std::vector<PenUpWait>* waits, std::string* error);

#endif
