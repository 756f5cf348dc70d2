// Figures of the linearisation screens and the draw test. Both draw on the
// receive thread with the port lock held: the 25-point screen redraws after
// every captured target and with every third report of a press (the pie),
// the draw test draws every report. They need an X server: DISPLAY must name
// one, for example "Xvfb :9 -noreset" (without -noreset the server resets
// when the first figure closes its connection, and the next cannot connect).
#include <benchmark/benchmark.h>

#include "bench/screen_figure.h"
#include "calib/cal25p.h"
#include "calib/draw_screen.h"

namespace {

CPort* const kNoPort = nullptr;

void BM_TwentyFivePointRedraw(benchmark::State& state)
{
    CLinz25Cal screen(kNoPort, nullptr);
    if (!OpenScreenWindow(state, screen))
        return;
    TimeRedraws(state, screen, 25);
    screen.DestroyWindow();
}
BENCHMARK(BM_TwentyFivePointRedraw);

void BM_DrawTestReport(benchmark::State& state)
{
    CDrawTest screen(kNoPort, nullptr);
    if (!OpenScreenWindow(state, screen))
        return;
    screen.OnDraw();
    int i = 0;
    for (auto _ : state) {
        // A stroke of contact 0 back and forth across the middle rows, lifted
        // outside the hot cells every 100 reports.
        const int x = 400 + (i % 100) * 12;
        const int state_byte = (i % 100 == 99) ? 0x80 : 0x81;
        screen.DrawPoint(state_byte, x, 900 + (i % 7) * 10);
        XSync(screen.m_pDisplay, False);
        ++i;
    }
    screen.DestroyWindow();
}
BENCHMARK(BM_DrawTestReport);

}  // namespace

BENCHMARK_MAIN();
