// Figures of the calibration screens: the cost of one raw report in touch
// acceptance (it runs on the receive thread with the port lock held), and of
// one full redraw of the four-point screen (it runs there too after every
// captured target). The redraw needs an X server: DISPLAY must name one,
// for example an Xvfb started for the purpose.
#include <benchmark/benchmark.h>

#include "calib/beep.h"
#include "calib/cal4p.h"
#include "screen_figure.h"

namespace {

CPort* const kNoPort = nullptr;

void BM_TouchAcceptanceReport(benchmark::State& state)
{
    CBeep::SetDevicePath("/nonexistent/console");  // no tone in a figure
    CCal4P* screen = new CCal4P(kNoPort, nullptr);
    int reports = 0;
    for (auto _ : state) {
        CalGetPointCallback(screen, 0x81, (1000ul << 16) | 2000ul);
        if (++reports == 75) {
            // One target captured: lift, and start over after the last.
            CalGetPointCallback(screen, 0x80, 0);
            reports = 0;
            if (screen->m_CurrentTarget.load() == 4) {
                state.PauseTiming();
                delete screen;
                screen = new CCal4P(kNoPort, nullptr);
                state.ResumeTiming();
            }
        }
    }
    delete screen;
    CBeep::SetDevicePath(nullptr);
}
BENCHMARK(BM_TouchAcceptanceReport);

void BM_FourPointRedraw(benchmark::State& state)
{
    CCal4P screen(kNoPort, nullptr);
    if (!OpenScreenWindow(state, screen))
        return;
    TimeRedraws(state, screen, 0);
    screen.DestroyWindow();
}
BENCHMARK(BM_FourPointRedraw);

}  // namespace

BENCHMARK_MAIN();
