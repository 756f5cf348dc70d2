/*
 * Measures the controller port's costs in wall time and CPU time, all on NowSeconds or on
 * per-thread CPU clocks. OpenDevicePort gives the caller a heap port with its receive thread
 * running; TimeRequest, TimeNinePointUpdate and MeasureIdleCpu then work on that port.
 * MeasuredTicks needs no port and times the request engine's wait alone.
 */
#include "bench/port_costs.h"

#include <sys/select.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bench/outside_view.h"
#include "calc/linearisation.h"
#include "calib/cal9p.h"

double MeasuredTicks(int ticks)
{
    // The flag stays 0, so the wait is never cut short by an answer.
    std::atomic<unsigned short> never{0};
    const double start = NowSeconds();
    BusyWaitResponse(&never, ticks);
    return NowSeconds() - start;
}

CPort* OpenDevicePort()
{
    char name[64] = {};
    tagShareInfo user2Daemon, daemon2User;
    // Exactly one device is required; with none or several, the benchmark gets no port.
    if (CPort::GetNumsOfDevices() != 1 || CPort::GetDevice(0, name, sizeof name, &user2Daemon, &daemon2User) != 1)
        return nullptr;
    // The caller owns the port and must delete it; it is deleted here only when the receive thread
    // fails to start.
    CPort* port = new CPort(&user2Daemon, &daemon2User);
    port->Open();
    if (!port->StartReadThread()) {
        delete port;
        return nullptr;
    }
    return port;
}

bool TimeRequest(CPort& port, double* seconds)
{
    uint32_t format = 0;
    const double start = NowSeconds();
    // The time is stored even when the request goes unanswered.
    const int answered = port.GetBranchInfo(&format);
    *seconds = NowSeconds() - start;
    return answered == 1;
}

bool TimeNinePointUpdate(CPort& port, double* seconds)
{
    CLinz9Cal screen(&port, nullptr);
    // What a completed run leaves: the raw averages of its nine targets, here
    // those of a panel whose raw values equal the positions (y upwards).
    const int position[LINZ_GRID] = {102, 512, 1024, 1536, 1945};
    // Column g % LINZ_GRID gives x and row g / LINZ_GRID gives y; with a grid of five, g = 7 gives
    // x = 1024 and y = 512.
    for (int g = 0; g < LINZ_POINTS; ++g) {
        screen.m_RawX[g] = position[g % LINZ_GRID];
        screen.m_RawY[g] = position[g / LINZ_GRID];
    }
    // Computed before the clock starts, so only the EEPROM exchange is timed.
    screen.CalCalInfo();
    const double start = NowSeconds();
    const int updated = screen.UpdateDriverCalInfo();
    *seconds = NowSeconds() - start;
    return updated == 1;
}

namespace {

double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    timespec ts;
    // 0 when the thread's CPU clock cannot be read.
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

void MeasureIdleCpu(CPort& port, double windowSeconds, double* receiveThread, double* bareLoop)
{
    std::atomic<bool> stop{false};
    // Spins on the flag; the release store below pairs with this acquire load to end it.
    std::thread loop([&stop] {
        while (!stop.load(std::memory_order_acquire)) {
            // The receive thread's sleep, and nothing else.
            timeval tv;
            tv.tv_sec = 0;
            tv.tv_usec = RX_POLL_US;
            // select with no descriptors is used purely as a sleep of RX_POLL_US.
            select(0, nullptr, nullptr, nullptr, &tv);
        }
    });
    const pthread_t loopThread = loop.native_handle();
    // Both threads are sampled back to back at the start and at the end, so they cover the same
    // window.
    const double receiveBefore = ThreadCpuSeconds(port.m_ThreadID);
    const double loopBefore = ThreadCpuSeconds(loopThread);
    const double start = NowSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds));
    const double receiveAfter = ThreadCpuSeconds(port.m_ThreadID);
    const double loopAfter = ThreadCpuSeconds(loopThread);
    // Fractions of one CPU: 0.002 s of CPU over a wall of 2 s gives 0.001.
    const double wall = NowSeconds() - start;
    stop.store(true, std::memory_order_release);
    loop.join();
    *receiveThread = (receiveAfter - receiveBefore) / wall;
    *bareLoop = (loopAfter - loopBefore) / wall;
}
