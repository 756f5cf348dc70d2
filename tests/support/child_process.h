// Starting and ending the processes that a test or a benchmark runs (an X
// server, the simulator, the program under test, a command), in one place.
//
// Every child asks the kernel for a signal when its parent goes, so that a
// test process that dies (an abort, a SIGKILL, a crash) takes its X server,
// simulator and program with it instead of leaving them running. The signal
// comes when the *thread* that started the child ends, not the process: start
// children from the test's main thread, or from a thread that outlives them.
//
//   ChildSpec launch;
//   launch.argv = {"/path/to/program", "--option"};
//   launch.out = launch.err = ChildStream::File(dir + "/output");
//   const pid_t pid = StartChild(launch);
//   int status = 0;
//   if (ReapWithin(pid, 5s, 10ms, &status) != ChildEnd::Reaped)
//       EndChild(pid, SIGKILL, 0ms);
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H
#define TESTS_SUPPORT_CHILD_PROCESS_H

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Where one of the child's standard streams goes.
struct ChildStream {
    enum class Kind { Inherited, Null, Descriptor, File };
    Kind kind = Kind::Inherited;
    int fd = -1;       // Descriptor: one of the parent's
    std::string path;  // File: created, or emptied when it exists

    static ChildStream Inherited() { return {}; }
    static ChildStream Null() { return {Kind::Null, -1, ""}; }
    static ChildStream Descriptor(int fd) { return {Kind::Descriptor, fd, ""}; }
    static ChildStream File(const std::string& path) { return {Kind::File, -1, path}; }
};

struct ChildSpec {
    // argv[0] is the program: a path, or a bare name looked up in PATH.
    std::vector<std::string> argv;
    // The signal the child gets when the thread that started it ends:
    // SIGTERM for a child that tidies up on its way out (an X server removes
    // its lock file and socket, the simulator its device table).
    int endSignal = SIGKILL;
    ChildStream in, out, err;
    // Changes to the parent's environment: a value sets the variable, no
    // value removes it.
    std::map<std::string, std::optional<std::string>> env;
    // The child gets an IPC namespace of its own before it runs the program,
    // and all that it makes there goes with it; status 125 when refused.
    bool ownIpcNamespace = false;
};

// For a child a test forks to run code of its own (no exec), first thing in
// the child: the same signal when the forking thread ends as StartChild's
// children get. parent is getpid() taken before the fork; when the parent
// has already gone, no signal would ever come and the child ends at once.
void GoWithParent(pid_t parent, int signal);

// Starts the child; its process id, or -1 when it could not be forked. A
// child that cannot open a file of its streams ends with status 126, one
// whose program cannot be run with status 127 (after "cannot run <program>"
// on its standard error).
pid_t StartChild(const ChildSpec& launch);

enum class ChildEnd {
    Reaped,   // it ended and was reaped: the status is filled in
    Running,  // still running at the limit
    Failed    // waitpid failed (no such child of this process): no status
};

// Waits a bounded time for a child to end and reaps it, looking every poll.
ChildEnd ReapWithin(pid_t pid, std::chrono::milliseconds limit, std::chrono::steady_clock::duration poll,
                    int* status);

// Waits for as long as it takes for a child that is ending anyway (its
// output closed, its work done) and reaps it. The wait status, or -1 when it
// was no child of this process.
int ReapChild(pid_t pid);

// Ends a child: sends it signal, gives it grace to end, then kills it; it is
// reaped either way. The wait status, or -1 when it was no child of this
// process.
int EndChild(pid_t pid, int signal, std::chrono::milliseconds grace);

#endif
