// A pen held down on the in-process daemon stand-in: one pen-down report at a
// raw position every 50 ms, as the controller keeps reporting while the pen
// stays down, from construction until destruction. A screen takes a press
// whose reports stop for a second for lifted; a test that looks at the screen
// in the middle of a press (a screenshot, a key) holds the pen this way so
// that the press is still there when it looks, however loaded the machine.
//
//   {
//       HeldPress hold(daemon, 3000, 3100);
//       probe.PressKey(XK_Escape);   // Escape with the pen still down
//       ... wait for the run to end ...
//   }                                // the reports stop here
#ifndef TESTS_SUPPORT_HELD_PRESS_H
#define TESTS_SUPPORT_HELD_PRESS_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tests/support/inproc_daemon.h"

class HeldPress {
public:
    HeldPress(InprocDaemon& daemon, uint16_t rawX, uint16_t rawY, int contact = 0);
    ~HeldPress();
    HeldPress(const HeldPress&) = delete;
    HeldPress& operator=(const HeldPress&) = delete;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Stop;
    bool m_Stopping = false;
    std::thread m_Thread;
};

#endif
