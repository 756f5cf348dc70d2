// Helpers of the figures that draw a screen: its window, and its redraw.
#ifndef BENCH_SCREEN_FIGURE_H
#define BENCH_SCREEN_FIGURE_H

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "calib/calmap.h"

// Opens the screen's window. The figure is skipped, with the reason, when
// DISPLAY names no X server or the server cannot be opened.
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

// One full redraw a round, while a press is in progress: the progress pie
// steps through the 75 reports of a press and the captured step after them.
// With targets > 0 the current target moves on with each step as well.
// Waits for the server each time, so that the figure is the whole redraw.
inline void TimeRedraws(benchmark::State& state, CalMap& screen, int targets)
{
    screen.m_Touching.store(1);
    int step = 0;
    for (auto _ : state) {
        screen.m_Progress.store(step);
        if (targets > 0)
            screen.m_CurrentTarget.store(step % targets);
        step = (step + 1) % 76;
        screen.OnDraw();
        XSync(screen.m_pDisplay, False);
    }
}

#endif
