// A calibration screen run against the substitute daemon program: an Xvfb of
// the test's own, the simulator (tessiva-sim) in the test's IPC namespace, a
// port opened on the device it publishes, and the screen's Run on a thread of
// its own while the simulator's touch player presses the targets.
//
//   SimScreenRun rig(1024, 768);
//   ASSERT_NO_FATAL_FAILURE(rig.Open());
//   CCal4P& screen = rig.Make<CCal4P>();
//   ASSERT_NO_FATAL_FAILURE(rig.Run("calibrate 4", 60000));
//   ... look at the screen's outcome and at rig.m_Sim.Log() ...
#ifndef TESTS_SUPPORT_SIM_SCREEN_RUN_H
#define TESTS_SUPPORT_SIM_SCREEN_RUN_H

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "calib/calmap.h"
#include "support/sim_process.h"
#include "support/x_probe.h"
#include "support/xvfb_server.h"

class SimScreenRun {
public:
    // Keeps the beep silent (there is no console here) until destroyed.
    SimScreenRun(int width, int height);
    // Ends a run that is still going (Escape until Run returns), then
    // deletes the screen before the port it uses.
    ~SimScreenRun();
    SimScreenRun(const SimScreenRun&) = delete;
    SimScreenRun& operator=(const SimScreenRun&) = delete;

    // Starts the simulator and opens a port on the one device it publishes,
    // with the receive thread running. Fails the test (fatally) when any of
    // that does not work.
    void Open();

    // A screen of the given class on the port, owned by the rig so that it
    // outlives its run also when a test stops half-way.
    template <class Screen>
    Screen& Make()
    {
        Screen* screen = new Screen(m_Port.get(), nullptr);
        m_Screen.reset(screen);
        return *screen;
    }

    // Runs the screen made last, sends the command line to the simulator
    // once its window is up, and waits up to timeoutMs for Run to return.
    // When it does not, the test fails with the simulator's output and the
    // run is ended with Escape. Run has returned when this returns.
    void Run(const std::string& command, int timeoutMs);
    // The two halves of Run, for a test that acts in the middle of a run:
    // Start returns once the command is sent, Wait once Run has returned.
    void Start(const std::string& command);
    void Wait(int timeoutMs);

    XvfbServer m_X;
    XProbe m_Probe;
    SimProcess m_Sim;

private:
    void EndRun();

    std::unique_ptr<CPort> m_Port;
    std::unique_ptr<CalMap> m_Screen;
    std::thread m_Runner;
    std::atomic<bool> m_Finished{false};
};

#endif
