// tessiva-sim: a substitute for the Tessiva touch driver daemon.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "sim/sim_reference.h"
#include "sim/simulator.h"

namespace {

// The signal handler writes to [1]; Run watches [0].
int g_StopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    // A write is all the handler does; with the pipe non-blocking a full pipe loses the byte
    // instead of stalling the handler, and a byte already waiting wakes the loop anyway.
    ssize_t ignored = write(g_StopPipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv)
{
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tessiva-sim: %s\nTry 'tessiva-sim --help'.\n", error.c_str());
        // Exit status 2 for a bad command line, 1 for a failed start.
        return 2;
    }
    if (options.m_Help) {
        std::fputs(SimUsage(), stdout);
        std::printf("\nThe full reference of the options, commands, log and EEPROM file:\n  %s\n",
                    SimReferencePath(SimProgramPath()).c_str());
        return 0;
    }

    // The handlers only wake the loop, which then removes what it created.
    if (pipe2(g_StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("tessiva-sim: pipe");
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed peer fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    CSimulator sim(options);
    if (!sim.Start(error)) {
        std::fprintf(stderr, "tessiva-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("tessiva-sim: ready\n");
    std::fflush(stdout);
    int status = sim.Run(g_StopPipe[0]);
    // Stop runs whatever status Run returns.
    sim.Stop();
    std::printf("tessiva-sim: stopped\n");
    std::fflush(stdout);
    return status;
}
