// Figures of the four-point screen where its costs fall on the receive
// thread, which runs the point callback with the port lock held: one
// target's touch acceptance (75 pen-down reports, the pen-up, the redraw of
// the captured target and its beep), and one full redraw of the screen. Both
// need an X server: DISPLAY must name one, for example "Xvfb :9 -noreset"
// (without -noreset the server resets when the first figure closes its
// connection, and the next cannot connect).
//
// The beep takes the path of a console that refuses the tone: the bell
// character goes to standard output and the beep waits out the tone's length
// (/dev/null stands in for the console). So the figure costs what a beep
// costs; the bell characters go to /dev/null instead of the terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "bench/screen_figure.h"
#include "calib/beep.h"
#include "calib/cal4p.h"

namespace {

CPort* const kNoPort = nullptr;

// While it lives the beep takes the path of a console that refuses the
// tone, and standard output, where its bell characters go, is /dev/null.
class RefusedToneBeep {
public:
    RefusedToneBeep()
    {
        CBeep::SetDevicePath("/dev/null");
        std::fflush(stdout);
        m_Saved = dup(STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            close(quiet);
        }
    }
    ~RefusedToneBeep()
    {
        std::fflush(stdout);
        if (m_Saved >= 0) {
            dup2(m_Saved, STDOUT_FILENO);
            close(m_Saved);
        }
        CBeep::SetDevicePath(nullptr);
    }
    RefusedToneBeep(const RefusedToneBeep&) = delete;
    RefusedToneBeep& operator=(const RefusedToneBeep&) = delete;

private:
    int m_Saved = -1;
};

void BM_TouchAcceptanceTarget(benchmark::State& state)
{
    RefusedToneBeep beep;
    std::unique_ptr<CCal4P> screen(new CCal4P(kNoPort, nullptr));
    if (!OpenScreenWindow(state, *screen))
        return;
    for (auto _ : state) {
        for (int report = 0; report < 75; ++report)
            CalGetPointCallback(screen.get(), 0x81, (1000ul << 16) | 2000ul);
        CalGetPointCallback(screen.get(), 0x80, 0);

        state.PauseTiming();
        // The screen's event loop would have taken the Expose events.
        XSync(screen->m_pDisplay, True);
        if (screen->m_CurrentTarget.load() == 4) {
            // Every target captured: start over on a fresh screen.
            screen->DestroyWindow();
            screen.reset(new CCal4P(kNoPort, nullptr));
            if (!OpenScreenWindow(state, *screen))
                return;
        }
        state.ResumeTiming();
    }
    screen->DestroyWindow();
}
// The beep sleeps: the wall time is the figure, not the CPU time.
BENCHMARK(BM_TouchAcceptanceTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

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
