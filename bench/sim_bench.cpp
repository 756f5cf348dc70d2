// Round trips through the substitute daemon, as the tool's port sees them.
// Prints figures; it is not a test and checks no bound.
//
//   1. one request's round trip: the bare exchange through the two rings
//      (request written, answer read back, no tick), and the same request
//      through the port's request engine, which sleeps in 30 ms ticks;
//   2. the EEPROM update of a 9-point calibration: SetCalInfo, SetLinzInfo,
//      64 EEPROM reads, 42 EEPROM writes and SyncModuleData, in ticks.
//
// It runs the simulator in an IPC namespace of its own when it may (root), so
// that it disturbs no daemon of the machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "port/port.h"

#ifndef TESS_SIM_PROGRAM
#define TESS_SIM_PROGRAM "tessiva-sim"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts the simulator and waits for its "ready" line: only then may the
// table be looked at (a tool that looks first creates an empty table).
pid_t StartSimulator(const std::string& eepromFile)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(TESS_SIM_PROGRAM, TESS_SIM_PROGRAM, "--no-stdin", "--eeprom", eepromFile.c_str(),
              static_cast<char*>(nullptr));
        std::perror("tessiva-sim");
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while (text.find("ready") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);  // the simulator prints nothing more that matters
    return text.find("ready") == std::string::npos ? -1 : pid;
}

// Waits until the device table shows one usable device.
bool WaitForDevice(tagShareInfo& u2d, tagShareInfo& d2u)
{
    char name[64];
    for (int i = 0; i < 1000; ++i) {
        if (CPort::GetNumsOfDevices() == 1 && CPort::GetDevice(0, name, sizeof name, &u2d, &d2u) == 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Stats {
    double min = 1e300, max = 0, sum = 0;
    int n = 0;
    void Add(double v)
    {
        min = v < min ? v : min;
        max = v > max ? v : max;
        sum += v;
        ++n;
    }
    void Print(const char* what) const
    {
        std::printf("%-52s n=%4d  mean %8.3f ms  min %8.3f ms  max %8.3f ms\n", what, n, sum / n, min, max);
    }
};

// The bare exchange: a GetBranchInfo written straight into the ring and its
// answer taken straight out of the other, polling without a tick.
Stats BareRoundTrips(CPort& port, int count)
{
    Stats s;
    unsigned char request[4] = {0x0A, 0x02, 0x00, 0x3C};
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        port.Write(request, sizeof request);
        unsigned char reply[16];
        int got = 0;
        while (got < 8 && MsSince(start) < 1000) {
            int n = port.Read(reply + got, static_cast<int>(sizeof reply) - got);
            got += n > 0 ? n : 0;
        }
        s.Add(MsSince(start));
    }
    return s;
}

}  // namespace

int main()
{
    if (unshare(CLONE_NEWIPC) != 0)
        std::printf("(cannot take an IPC namespace of its own; using the machine's)\n");
    char dir[] = "/tmp/tessiva-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string eeprom = std::string(dir) + "/eeprom.txt";
    pid_t sim = StartSimulator(eeprom);
    tagShareInfo u2d, d2u;
    if (sim < 0 || !WaitForDevice(u2d, d2u)) {
        std::fprintf(stderr, "the simulator did not publish its device\n");
        if (sim > 0)
            kill(sim, SIGTERM);
        return 1;
    }

    {
        // First, before the receive thread runs: the bare ring exchange.
        CPort port(&u2d, &d2u);
        port.Open();
        BareRoundTrips(port, 20);  // warm up
        BareRoundTrips(port, 200).Print("bare request round trip (no tick)");

        // Then the same request through the request engine.
        port.StartReadThread();
        Stats engine;
        for (int i = 0; i < 20; ++i) {
            uint32_t format = 0;
            const auto start = Clock::now();
            if (port.GetBranchInfo(&format) != 1)
                std::printf("GetBranchInfo unanswered\n");
            engine.Add(MsSince(start));
        }
        engine.Print("request round trip through the port (GetBranchInfo)");
        std::printf("%-52s %.2f ticks of 30 ms\n", "", engine.sum / engine.n / 30.0);

        // Last, the EEPROM update sequence of a 9-point calibration.
        for (int run = 0; run < 3; ++run) {
            tagCalInfo identity = {102, 102, 1945, 102, 102, 1945, 1945, 1945};
            tagLinzInfo linz;
            std::memset(&linz, 0, sizeof linz);
            linz.m_Corner = identity;
            unsigned short words[64] = {};
            int answered = 0;
            const auto start = Clock::now();
            answered += port.SetCalInfo(&identity);
            answered += port.SetLinzInfo(&linz);
            for (int a = 0; a < 64; ++a)
                answered += port.GetEEPROM(static_cast<unsigned char>(a), &words[a]);
            unsigned int sum = 0x55;
            for (int a = 0; a < 63; ++a)
                sum += words[a];
            words[63] = static_cast<unsigned short>(sum);
            for (int a = 0; a <= 40; ++a)
                answered += port.SetEEPROM(static_cast<unsigned char>(a), words[a]);
            answered += port.SetEEPROM(63, words[63]);
            answered += port.SyncModuleData();
            const double ms = MsSince(start);
            std::printf("9-point EEPROM update (109 requests, %3d answered): %8.1f ms = %6.1f ticks of 30 ms\n",
                        answered, ms, ms / 30.0);
        }
    }  // the port says goodbye to the simulator here

    kill(sim, SIGTERM);
    int status = 0;
    waitpid(sim, &status, 0);
    std::remove(eeprom.c_str());
    rmdir(dir);
    return 0;
}
