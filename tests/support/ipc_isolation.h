// Every test program, and every benchmark that touches System V IPC, runs in
// a System V IPC namespace of its own, however it is started: by CTest, from
// a shell (`port_tests --gtest_filter=...`) or under a debugger. The tests publish a device table at the daemon's fixed
// key and remove every segment they create; in the machine's own namespace
// that would overwrite a running daemon's table and then remove it.
//
// Called first thing in main, before any thread is started: the process
// moves itself into a new IPC namespace, root outright, anyone else inside a
// new user namespace in which they are root (as `unshare --ipc
// --map-root-user` does). A debugger sees nothing of it. Where the kernel
// refuses that to the process (a new user namespace needs a process of one
// thread, and a sanitizer's runtime may have started one), the program runs
// itself again, in the same process, through
//   unshare --ipc [--map-root-user] -- <this program> <its arguments>
// and the variable TESS_TEST_LEFT_IPC_NAMESPACE tells the program run again
// which namespace it had to leave. The program believes it only when it names
// this very process (unshare runs the program in the same process) and
// ignores any other value, a stale one or one copied from another run, as if
// it were not set. A program that cannot leave the namespace says so (naming
// the variable when it ran itself again in vain) and ends with status 2
// instead of running a single test.
#ifndef TESTS_SUPPORT_IPC_ISOLATION_H
#define TESTS_SUPPORT_IPC_ISOLATION_H

#include <string>

// The name of the environment variable that carries the namespace left.
extern const char* const kLeftIpcNamespaceVariable;

// The value that this process gives the variable before it runs itself
// again: the process (its id and start time) and its IPC namespace, e.g.
// "4242/1234567 ipc:[4026531839]"; "" when /proc cannot tell them.
std::string LeftIpcNamespaceMarker();

// Returns only in an IPC namespace other than the one the program was
// started in; argv as main received it.
void IsolateIpcNamespace(char** argv);

#endif
