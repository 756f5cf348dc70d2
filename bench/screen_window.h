// Opens a screen's window for a figure that draws. The figure is skipped, with
// the reason, when DISPLAY names no X server or the server cannot be opened.
#ifndef BENCH_SCREEN_WINDOW_H
#define BENCH_SCREEN_WINDOW_H

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "calib/calmap.h"

inline bool OpenScreenWindow(benchmark::State& state, CalMap& screen)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("DISPLAY names no X server");
        return false;
    }
    if (!screen.CreatWindow()) {
        state.SkipWithError("the X server cannot be opened");
        return false;
    }
    return true;
}

#endif
