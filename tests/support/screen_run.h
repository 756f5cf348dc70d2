// A calibration screen run end to end against a real X server: an Xvfb of the
// test's own, a port on the daemon side the test passes in (the in-process
// stand-in or the substitute daemon program), a probe that reads pixels back
// and presses keys, and the screen's Run on a thread of its own so that the
// test thread can drive the touches and look at the screen. A run still going
// when the harness goes is ended with Escape, and the screen is deleted
// before the port it uses.
//
//   InprocDaemon daemon;
//   ScreenRun run(1024, 768, daemon);
//   ASSERT_TRUE(run.ok()) << run.Error();
//   CCal4P* screen = run.Make<CCal4P>();
//   ASSERT_TRUE(run.Start(screen));          // window up, touches reach it
//   ASSERT_TRUE(run.Capture(0, 300, 250));   // press, captured, lift
//   ...
//   ASSERT_TRUE(run.Finish(30000));          // Run returned by itself
//
//   SimProcess sim;
//   ScreenRun run(1024, 768, sim, {"--panel-x", "2,100"});
//   ...
//   ASSERT_TRUE(run.Start(screen));
//   sim.Send("calibrate 4");                 // the simulator touches the targets
#ifndef TESTS_SUPPORT_SCREEN_RUN_H
#define TESTS_SUPPORT_SCREEN_RUN_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calib/calmap.h"
#include "tests/support/inproc_daemon.h"
#include "tests/support/sim_process.h"
#include "tests/support/x_probe.h"
#include "tests/support/xvfb_server.h"

// Colours as the probe reads them back (0xRRGGBB) on a 24-bit Xvfb.
enum : unsigned long {
    RGB_BLACK = 0x000000,
    RGB_WHITE = 0xFFFFFF,
    RGB_RED = 0xFF0000,
    RGB_YELLOW = 0xFFFF00,
    RGB_GREEN = 0x00FF00,
    RGB_BLUE = 0x0000FF,
    RGB_BACKGROUND = 0x40C0C0
};

// Point packet status bytes: bit 7 always, bit 0 while touching, contact in
// bits 2-6.
inline uint8_t PenDown(int contact = 0) { return static_cast<uint8_t>(0x81 | (contact << 2)); }
inline uint8_t PenUp(int contact = 0) { return static_cast<uint8_t>(0x80 | (contact << 2)); }

class ScreenRun {
public:
    // Whether the harness looks at the X server. A test that kills the
    // server goes without: a probe's connection to a server that is gone
    // would end the process at its next use, its close included.
    enum Looking { WithProbe, WithoutProbe };

    // Builds the harness's port on the device's two share records; a test
    // that watches the port passes a maker of its own (a CPort subclass).
    using PortMaker = std::function<CPort*(tagShareInfo* user2Daemon, tagShareInfo* daemon2User)>;

    // A port on the in-process stand-in's device, its receive thread running.
    ScreenRun(int width, int height, InprocDaemon& daemon, Looking looking = WithProbe,
              const PortMaker& makePort = nullptr);
    // Starts the simulator with these options and opens a port on the one
    // device it publishes, from slot 0 of the device table as the tool does.
    ScreenRun(int width, int height, SimProcess& sim, const std::vector<std::string>& options = {});
    // Ends a run still going (Escape until Run returns), then deletes the
    // screen before the port. The beep is silent (there is no console here)
    // for the harness's whole life.
    ~ScreenRun();
    ScreenRun(const ScreenRun&) = delete;
    ScreenRun& operator=(const ScreenRun&) = delete;

    // The X server, the probe and the port are there; otherwise Error says
    // what is missing.
    bool ok() const { return m_Error.empty(); }
    const std::string& Error() const { return m_Error; }

    CPort& Port() { return *m_Port; }
    XProbe& Probe() { return *m_Probe; }
    // The daemon side passed in.
    InprocDaemon& Daemon() { return *m_Daemon; }
    SimProcess& Sim() { return *m_Sim; }

    // A screen of the given class on the harness's port, or one the test
    // built, owned by the harness so that it is deleted only after its run
    // has ended, also when a test stops half-way.
    template <class Screen>
    Screen* Make()
    {
        return Adopt(new Screen(m_Port.get(), nullptr));
    }
    template <class Screen>
    Screen* Adopt(Screen* screen)
    {
        m_Owned.reset(screen);
        return screen;
    }

    // Runs screen->Run() on a thread of its own and returns at once (a run
    // that never gets its window up is watched this way).
    void Begin(CalMap* screen);
    // Begin, then waits until the window is up and drawn (its corner pixel
    // shows the background) and the point callback is registered, so that
    // touches and keys reach the screen.
    bool Start(CalMap* screen, int timeoutMs = 10000);
    // Run has returned.
    bool Finished() const { return m_Finished.load(); }
    // Waits up to timeoutMs for Run to return; true when it has.
    bool WaitForEnd(int timeoutMs);
    // Waits up to timeoutMs for Run to return by itself; then presses Escape
    // until it has returned. True when Run returned by itself. The run is
    // over when this returns; the next one can Begin.
    bool Finish(int timeoutMs = 20000);

    // Touches on the in-process stand-in. One point report with this status
    // byte, waiting for room in the ring; false when the port stopped
    // reading. count pen-down reports at a raw position (the pen stays
    // down); a pen-up.
    bool Report(uint8_t status, uint16_t rawX, uint16_t rawY);
    bool Press(uint16_t rawX, uint16_t rawY, int count, int contact = 0);
    bool Lift(uint16_t rawX = 0, uint16_t rawY = 0, int contact = 0);
    // One press of calibration target n: 75 pen-down reports at the raw
    // position, lifted once the screen counts the target as captured (not
    // lifted when lift is false). A press that began before the point
    // callback was registered is lifted and pressed again, a few times.
    bool Capture(int n, uint16_t rawX, uint16_t rawY, bool lift = true);

    // Polls until the pixel has one of the colours.
    bool WaitForAny(int x, int y, std::initializer_list<unsigned long> rgbs, int timeoutMs = 5000);
    bool WaitFor(int x, int y, unsigned long rgb, int timeoutMs = 5000) { return WaitForAny(x, y, {rgb}, timeoutMs); }

    // One pixel of a picture the screen is expected to show.
    struct Spot {
        int x, y;
        unsigned long rgb;
        std::string what;  // named in the failure message
    };
    // Polls until every spot shows its colour at the same look: the screen
    // draws on a thread of its own, so a look between two of its drawing
    // steps sees part of the picture. The empty string when the picture
    // came; otherwise the spots that were wrong at the last look.
    std::string WaitForPicture(const std::vector<Spot>& picture, int timeoutMs = 5000);

    // The requests the stand-in received: all of them as (CMD, SUB), and
    // those with one CMD byte, in order.
    std::vector<std::pair<int, int>> RequestCodes() const;
    std::vector<InprocDaemon::Request> RequestsWithCmd(uint8_t cmd) const;

    XvfbServer m_X;

private:
    ScreenRun(int width, int height, Looking looking);
    void OpenPort(tagShareInfo* u2d, tagShareInfo* d2u, const PortMaker& makePort = nullptr);
    // Escape (or, without a probe, a cancel) until Run returns; a run that
    // does not return even then is left behind with its screen.
    void EndRun();

    std::string m_Error;
    std::unique_ptr<XProbe> m_Probe;
    InprocDaemon* m_Daemon = nullptr;
    SimProcess* m_Sim = nullptr;
    std::unique_ptr<CPort> m_Port;
    std::unique_ptr<CalMap> m_Owned;
    CalMap* m_Screen = nullptr;
    std::thread m_Runner;
    std::atomic<bool> m_Finished{false};
};

#endif
