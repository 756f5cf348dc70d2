// A test program's start, seen from outside, for the tests of the move into
// an IPC namespace of its own: the probe moves itself first, as every test
// program does (ipc_isolation.h), then prints its IPC namespace on standard
// output ("ipc:[4026532281]").
//
//   ipc_namespace_probe                  moves as a test program does
//   ipc_namespace_probe --with-a-thread  a thread runs before the move, as a
//       sanitizer's runtime's may: a user who is not root is then refused the
//       move within the process, and the probe runs itself again through
//       unshare
//   ipc_namespace_probe --stay           sets the variable as its own run
//       again would and runs itself again in place, without unshare: a run
//       again that stayed in the namespace it was to leave
//   ipc_namespace_probe --stay-with-another-start DIGITS
//       the same, with DIGITS appended to the start time in the variable: a
//       marker that names this very process, but another start of it
//   ipc_namespace_probe --marker         prints the value it would give the
//       variable before it ran itself again, and does not move
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

#include "tests/support/ipc_isolation.h"

int main(int argc, char** argv)
{
    // Whoever started it (a test, through setpriv too, which clears the
    // signal that the test's launcher asked for) takes it along when it dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string option = argc > 1 ? argv[1] : "";
    if (option == "--marker") {
        std::printf("%s\n", LeftIpcNamespaceMarker().c_str());
        return 0;
    }
    const bool anotherStart = option == "--stay-with-another-start";
    if (option == "--stay" || anotherStart) {
        std::string marker = LeftIpcNamespaceMarker();
        const size_t startEnd = marker.find(' ');
        if (startEnd == std::string::npos || (anotherStart && argc < 3))
            return 3;
        if (anotherStart)
            marker.insert(startEnd, argv[2]);
        if (setenv(kLeftIpcNamespaceVariable, marker.c_str(), 1) != 0)
            return 3;
        char* again[] = {argv[0], nullptr};
        execv("/proc/self/exe", again);
        return 127;
    }
    std::promise<void> end;
    std::thread thread;
    if (option == "--with-a-thread")
        thread = std::thread([ended = end.get_future()] { ended.wait(); });

    IsolateIpcNamespace(argv);

    char ns[PATH_MAX];
    const ssize_t n = readlink("/proc/self/ns/ipc", ns, sizeof ns - 1);
    if (n <= 0)
        return 3;
    ns[n] = '\0';
    std::printf("%s\n", ns);
    if (thread.joinable()) {
        end.set_value();
        thread.join();
    }
    return 0;
}
