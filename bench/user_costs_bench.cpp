// What a user of MorvikCalib feels, measured, each figure set against a
// reference measured in the same run on the same machine, and printed as one
// table (medians of the runs):
//
//   - the tool's start to its mapped dialog, and its memory there, against a
//     minimal Qt 5 Widgets dialog program started the same way on the same X
//     server (memory also against the 35 MiB bound);
//   - one request's round trip against one tick of the request engine's wait;
//   - the 9-point screen's whole EEPROM update against as many ticks as it
//     makes requests;
//   - the wait from the last pen-up of a 9-point calibration to the tool's
//     box against as many ticks as the tool makes requests in that time;
//   - the idle receive thread's CPU against a bare loop of 5 ms sleeps.
//
// It starts the substitute daemon itself and talks to it through the real
// program and through a port of its own. Run it in an IPC namespace of its
// own (unshare --ipc) with DISPLAY naming an X server of its own: the
// daemon and the tool meet no one else's shared memory or windows there.
// scripts/bench.sh does all of that.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/outside_view.h"
#include "bench/port_costs.h"
#include "bench/program_costs.h"
#include "tests/support/ipc_isolation.h"
#include "tests/support/sim_process.h"
#include "tests/support/x_probe.h"

#ifndef MORVIK_CALIB_PROGRAM
#define MORVIK_CALIB_PROGRAM "MorvikCalib"
#endif
#ifndef REFERENCE_DIALOG_PROGRAM
#define REFERENCE_DIALOG_PROGRAM "reference_dialog"
#endif

namespace {

const char kGlVariable[] = "QT_XCB_GL_INTEGRATION";
const double kMemoryBoundMiB = 35.0;
const int kRoundTrips = 31;
const double kIdleWindowSeconds = 2.0;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Median(const std::vector<int>& values)
{
    return static_cast<int>(Median(std::vector<double>(values.begin(), values.end())) + 0.5);
}

struct Row {
    std::string m_Measure;
    double m_Figure;
    std::string m_Reference;
    double m_ReferenceFigure;
    const char* m_Unit;  // "s", "ms", "MiB" or "%"
};

std::string Format(double value, const char* unit)
{
    char text[32];
    if (std::strcmp(unit, "ms") == 0)
        std::snprintf(text, sizeof text, "%.1f ms", value * 1e3);
    else if (std::strcmp(unit, "%") == 0)
        std::snprintf(text, sizeof text, "%.3f %%", value * 100);
    else
        std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return text;
}

void PrintTable(const std::vector<Row>& rows, int runs)
{
    size_t measureWidth = std::strlen("measure"), referenceWidth = std::strlen("reference");
    for (const Row& r : rows) {
        measureWidth = std::max(measureWidth, r.m_Measure.size());
        referenceWidth = std::max(referenceWidth, r.m_Reference.size());
    }
    const int mw = static_cast<int>(measureWidth), rw = static_cast<int>(referenceWidth);
    std::printf("\nWhat a user of MorvikCalib feels: medians of %d runs, each reference measured in the same run\n\n",
                runs);
    std::printf("%-*s  %11s  %-*s  %11s  %6s\n", mw, "measure", "figure", rw, "reference", "figure", "ratio");
    for (const Row& r : rows) {
        const double ratio = r.m_ReferenceFigure > 0 ? r.m_Figure / r.m_ReferenceFigure : 0;
        std::printf("%-*s  %11s  %-*s  %11s  %6.2f\n", mw, r.m_Measure.c_str(), Format(r.m_Figure, r.m_Unit).c_str(),
                    rw, r.m_Reference.c_str(), Format(r.m_ReferenceFigure, r.m_Unit).c_str(), ratio);
    }
}

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--runs N]   (N from 3 to 50, default 5)\n", program);
    return 2;
}

int Failed(const std::string& what)
{
    std::fprintf(stderr, "user_costs_bench: %s\n", what.c_str());
    return 1;
}

void Progress(const char* what)
{
    std::fprintf(stderr, "measuring %s\n", what);
}

}  // namespace

int main(int argc, char* argv[])
{
    // It starts a substitute daemon and the tool: kept away from a daemon
    // running on this machine.
    IsolateIpcNamespace(argv);
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            return Usage(argv[0]);
    }
    if (runs < 3 || runs > 50)
        return Usage(argv[0]);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return Failed("DISPLAY names no X server");

    SimProcess sim;
    const std::string eeprom = sim.Directory() + "/eeprom.txt";
    if (!sim.Start({"--node", "/dev/ttyS0", "--eeprom", eeprom, "--settle", "200"}))
        return Failed("the substitute daemon did not start: " + sim.Stderr());
    OutsideView view(display);
    XProbe probe(display);
    if (!view.ok() || !probe.ok())
        return Failed(std::string("cannot open the display ") + display);
    if (!view.WatchFile(sim.LogPath()))
        return Failed("cannot watch the simulator's log " + sim.LogPath());

    // The tool is started without the variable, so that its own default is
    // what is measured; the reference gets the same setting in its environment.
    const DialogProgram tool = {MORVIK_CALIB_PROGRAM, {kGlVariable}, {}, "MorvikCalib " MORVIK_VERSION};
    const DialogProgram reference = {REFERENCE_DIALOG_PROGRAM, {}, {std::string(kGlVariable) + "=none"},
                                     "Qt 5 reference dialog"};
    std::string error;

    Progress("start-up and memory at the dialog");
    std::vector<double> toolStart, toolRss, referenceStart, referenceRss;
    for (int run = 0; run < runs; ++run) {
        DialogStart t, r;
        if (!MeasureDialogStart(view, probe, tool, &t, &error) ||
            !MeasureDialogStart(view, probe, reference, &r, &error))
            return Failed(error);
        toolStart.push_back(t.m_Seconds);
        toolRss.push_back(t.m_RssMiB);
        referenceStart.push_back(r.m_Seconds);
        referenceRss.push_back(r.m_RssMiB);
    }

    Progress("the wait from the last pen-up to the box (9-point calibrations)");
    std::vector<PenUpWait> waits;
    if (!MeasurePenUpToBox(view, probe, sim, tool, runs, &waits, &error))
        return Failed(error);
    std::vector<double> waitSeconds, waitTicks;
    std::vector<int> waitRequests;
    for (const PenUpWait& w : waits) {
        waitSeconds.push_back(w.m_Seconds);
        waitRequests.push_back(w.m_Requests);
        waitTicks.push_back(MeasuredTicks(w.m_Requests));
    }

    std::unique_ptr<CPort> port(OpenDevicePort());
    if (!port)
        return Failed("no device in the simulator's device table");

    Progress("request round trips");
    std::vector<double> request, tick;
    for (int i = 0; i < kRoundTrips; ++i) {
        double seconds = 0;
        if (!TimeRequest(*port, &seconds))
            return Failed("a request went unanswered");
        request.push_back(seconds);
        tick.push_back(MeasuredTicks(1));
    }

    Progress("9-point EEPROM updates");
    std::vector<double> update, updateTicks;
    std::vector<int> updateRequests;
    for (int run = 0; run < runs; ++run) {
        const size_t from = sim.Log().size();
        double seconds = 0;
        if (!TimeNinePointUpdate(*port, &seconds))
            return Failed("a 9-point EEPROM update did not complete");
        const std::vector<SimLogEntry> log = sim.Log();
        int requests = 0;
        for (size_t i = from; i < log.size(); ++i)
            requests += log[i].m_Kind == SimLogEntry::REQUEST;
        update.push_back(seconds);
        updateRequests.push_back(requests);
        updateTicks.push_back(MeasuredTicks(requests));
    }

    Progress("the idle receive thread's CPU");
    std::vector<double> receiveCpu, bareCpu;
    for (int run = 0; run < runs; ++run) {
        double receive = 0, bare = 0;
        MeasureIdleCpu(*port, kIdleWindowSeconds, &receive, &bare);
        receiveCpu.push_back(receive);
        bareCpu.push_back(bare);
    }
    port.reset();

    const std::string started = "minimal Qt 5 Widgets dialog, started alike";
    const int updateCount = Median(updateRequests), waitCount = Median(waitRequests);
    std::vector<Row> rows = {
        {"tool start to dialog mapped", Median(toolStart), started, Median(referenceStart), "ms"},
        {"memory at the dialog (VmRSS)", Median(toolRss), started, Median(referenceRss), "MiB"},
        {"memory at the dialog (VmRSS)", Median(toolRss), "the project's bound (fixed)", kMemoryBoundMiB, "MiB"},
        {"one request round trip (GetBranchInfo)", Median(request), "one measured request tick (30 ms)",
         Median(tick), "ms"},
        {"9-point EEPROM update (" + std::to_string(updateCount) + " requests)", Median(update),
         std::to_string(updateCount) + " measured request ticks", Median(updateTicks), "s"},
        {"last pen-up to the box, 9-point run", Median(waitSeconds),
         std::to_string(waitCount) + " measured request ticks (as many as its requests)", Median(waitTicks), "s"},
        {"idle receive thread CPU", Median(receiveCpu), "bare 5 ms poll loop, measured alike", Median(bareCpu),
         "%"},
    };
    PrintTable(rows, runs);
    std::printf("\nWhere the references come from:\n"
                "- start-up: the tool shows its splash screen first and, as its start-up order asks, waits\n"
                "  (about one second) for the dialog to be shown before the splash goes; the minimal dialog\n"
                "  has no splash screen, so the tool is expected to start far above it.\n"
                "- memory: the minimal dialog is measured here; %.0f MiB is the project's bound, not a\n"
                "  measurement.\n"
                "- requests: the tool's requests are paced by its 30 ms request tick (a reply is seen at the\n"
                "  end of the tick it came in), so a request is expected to take one tick and an update or\n"
                "  the wait after the last touch as many ticks as it makes requests; the ticks are 30 ms\n"
                "  sleeps measured here.\n"
                "- CPU: a share of one core; the bare loop polls every 5 ms as the receive thread does.\n"
                "The tool and the minimal dialog get %s=none, the tool by itself.\n",
                kMemoryBoundMiB, kGlVariable);
    sim.Stop();
    return 0;
}
