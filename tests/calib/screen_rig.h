// A screen run end to end against a real X server: an Xvfb of the test's own,
// the in-process daemon stand-in with a port open on it, a probe that reads
// pixels back and presses keys, and the screen's Run on a thread of its own
// so that the test thread can drive the touches and look at the screen.
#ifndef TESTS_CALIB_SCREEN_RIG_H
#define TESTS_CALIB_SCREEN_RIG_H

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "calib/calmap.h"
#include "support/inproc_daemon.h"
#include "support/x_probe.h"
#include "support/xvfb_server.h"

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

class ScreenRig {
public:
    ScreenRig(int width, int height);
    ~ScreenRig();
    ScreenRig(const ScreenRig&) = delete;
    ScreenRig& operator=(const ScreenRig&) = delete;

    bool ok() const;

    // A screen of the given class on the rig's port, owned by the rig, so
    // that it is deleted only after its run has ended, also when a test
    // stops half-way.
    template <class Screen>
    Screen* Make()
    {
        Screen* screen = new Screen(&m_Port, nullptr);
        m_Owned.reset(screen);
        return screen;
    }
    // Runs screen->Run() on a thread of its own and waits until the window
    // is up and drawn (its corner pixel shows the background). Finish or the
    // destructor ends the run.
    bool Start(CalMap* screen, int timeoutMs = 10000);
    bool Finished() const { return m_Finished.load(); }
    // Waits for Run to return; presses Escape first when it has not returned
    // within timeoutMs. True when Run returned by itself.
    bool Finish(int timeoutMs = 20000);

    // One press of a calibration target: 75 pen-down reports at the raw
    // position, then the pen-up. Repeated (up to a few times) until the
    // screen counts target n as captured, so a press that began before the
    // point callback was registered does no harm. True when captured.
    bool Capture(int n, uint16_t rawX, uint16_t rawY);
    // count pen-down reports (no pen-up).
    void Press(uint16_t rawX, uint16_t rawY, int count, int contact = 0);

    // Polls until the pixel has one of the colours.
    bool WaitForAny(int x, int y, std::initializer_list<unsigned long> rgbs, int timeoutMs = 5000);
    bool WaitFor(int x, int y, unsigned long rgb, int timeoutMs = 5000) { return WaitForAny(x, y, {rgb}, timeoutMs); }

    // Requests with this CMD byte, in order.
    std::vector<InprocDaemon::Request> RequestsWithCmd(uint8_t cmd) const;

    XvfbServer m_X;
    InprocDaemon m_Daemon;
    CPort m_Port;
    XProbe m_Probe;

private:
    std::unique_ptr<CalMap> m_Owned;
    CalMap* m_Screen = nullptr;
    std::thread m_Runner;
    std::atomic<bool> m_Finished{false};
};

#endif
