// Figures of the controller port, printed:
//   - parser throughput in MB/s over a stream of point and reply packets, and
//     the heap allocations the parse made (none are expected);
//   - one request's round trip against the in-process stand-in that answers
//     at once (the tick is 30 ms, so one tick is the floor);
//   - the receive thread's CPU use while idle.
// Runs in an IPC namespace of its own when it may (root), else with private
// keys and no device table, so that it never meets a real daemon.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sched.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "port/port.h"
#include "support/inproc_daemon.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The replaced operator new takes its memory from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

int CountPoint(void* counter, unsigned long, unsigned long)
{
    ++*static_cast<long*>(counter);
    return 0;
}

int CountCmd(void* counter, unsigned long, void*)
{
    ++*static_cast<long*>(counter);
    return 0;
}

void ParserThroughput()
{
    // Four point packets and one 24-byte reply, repeated.
    std::vector<uint8_t> stream;
    while (stream.size() < (1u << 20)) {
        for (int i = 0; i < 4; ++i) {
            uint8_t p[5] = {0x81, static_cast<uint8_t>(i), 0x10, 0x20, 0x30};
            stream.insert(stream.end(), p, p + 5);
        }
        uint8_t reply[28] = {0x0A, 0x1A, 0x00, 0x37};
        stream.insert(stream.end(), reply, reply + 28);
    }
    CPort port;
    long points = 0, cmds = 0;
    port.RegisterHookCmd(&points, CountPoint);
    port.RegisterHookCmd(&cmds, 0x00, 0x37, CountCmd);

    long allocationsBefore = g_allocations.load();
    size_t bytes = 0;
    auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < 1.0) {
        for (size_t at = 0; at < stream.size(); at += RX_READ_SIZE) {
            int n = static_cast<int>(std::min<size_t>(RX_READ_SIZE, stream.size() - at));
            port.ParseInputAndDispatch(reinterpret_cast<char*>(stream.data() + at), n);
        }
        bytes += stream.size();
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    long allocations = g_allocations.load() - allocationsBefore;
    std::printf("parser: %.1f MB/s in 64-byte reads, %ld packets, %ld heap allocations\n",
                bytes / elapsed / 1e6, points + cmds, allocations);
    port.UnRegisterHookCmd(port.m_HookList.next->next->data);
    port.UnRegisterHookCmd(port.m_HookList.next->data);
}

double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return -1;
    struct timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void RoundTripAndIdle(bool ownNamespace)
{
    InprocDaemon::Config config;
    if (!ownNamespace) {
        config.publishTable = false;
        config.user2DaemonKey = 0x50000000 | (getpid() << 1);
        config.daemon2UserKey = config.user2DaemonKey | 1;
    }
    InprocDaemon daemon(config);
    if (!daemon.ok()) {
        std::printf("round trip: no shared memory\n");
        return;
    }
    CPort* port = new CPort(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port->Open();
    port->StartReadThread();

    const int requests = 30;
    int answered = 0;
    auto start = Clock::now();
    for (int i = 0; i < requests; ++i)
        answered += port->SyncModuleData();
    double perRequest = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / requests;
    std::printf("round trip: %.1f ms per request (%d of %d answered; one tick is %d ms)\n", perRequest, answered,
                requests, REQUEST_TICK_US / 1000);

    double cpuBefore = ThreadCpuSeconds(port->m_ThreadID);
    auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    double cpu = ThreadCpuSeconds(port->m_ThreadID) - cpuBefore;
    std::printf("idle receive thread: %.3f%% of one CPU (%.2f ms CPU in %.2f s)\n", 100.0 * cpu / wall, cpu * 1e3,
                wall);
    delete port;
}

}  // namespace

int main()
{
    bool ownNamespace = unshare(CLONE_NEWIPC) == 0;
    ParserThroughput();
    RoundTripAndIdle(ownNamespace);
    return 0;
}
