/*
 * Starts a child with fork and execvpe, and later waits for it or ends it. StartChild builds every
 * string and pointer array before the fork, so the child only makes system calls: the parent-death
 * signal, an optional IPC namespace, its three streams through PlaceStream, then exec. ReapWithin
 * polls waitpid without blocking until a limit, ReapChild blocks, and EndChild sends a signal,
 * waits a grace period, then kills and reaps.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/wait_until.h"

extern char** environ;

namespace {

// Puts a stream in place in the child, between fork and exec: only system
// calls from here on. False when its file cannot be opened.
bool PlaceStream(const ChildStream& stream, const char* path, int target)
{
    switch (stream.kind) {
    case ChildStream::Kind::Inherited:
        return true;
    case ChildStream::Kind::Descriptor:
        return dup2(stream.fd, target) == target;
    case ChildStream::Kind::Null:
    case ChildStream::Kind::File: {
        // Null opens /dev/null read-only for stdin and write-only otherwise; File creates the
        // file, or truncates it, with mode 0644 before the umask.
        const int fd = stream.kind == ChildStream::Kind::Null
                           ? open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY)
                           : open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // When open already returned the target number because that slot was free, the descriptor
        // stays; closing it would close the stream itself.
        if (fd != target) {
            if (dup2(fd, target) != target)
                return false;
            close(fd);
        }
        return true;
    }
    }
    return false;
}

}  // namespace

void GoWithParent(pid_t parent, int signal)
{
    if (prctl(PR_SET_PDEATHSIG, signal) != 0 || getppid() != parent)
        _exit(127);
}

pid_t StartChild(const ChildSpec& launch)
{
    if (launch.argv.empty())
        return -1;
    // Everything the child needs is made before the fork: after it the child
    // of a threaded test only makes system calls.
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    // A variable named in env is left out of the copy whatever its value, and one with a value is
    // added back below: {"HOME", nullopt} drops HOME, {"PATH", "/bin"} replaces PATH without a
    // duplicate.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (launch.env.count(entry.substr(0, entry.find('='))) == 0)
            entries.push_back(entry);
    }
    for (const auto& [name, value] : launch.env)
        if (value)
            entries.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    // Built before the fork so that the child's failure path only calls write.
    const std::string cannotRun = "cannot run " + launch.argv[0] + "\n";
    const char* outPath = launch.out.path.c_str();
    const char* errPath = launch.err.path.c_str();
    // Output and error into one file: opened once, so that neither
    // overwrites what the other wrote.
    const bool sameFile = launch.out.kind == ChildStream::Kind::File && launch.err.kind == ChildStream::Kind::File &&
                          launch.out.path == launch.err.path;

    const pid_t parent = getpid();
    const pid_t pid = fork();
    // In the parent, a failed fork gives -1; otherwise the child's pid comes back.
    if (pid != 0)
        return pid < 0 ? -1 : pid;

    GoWithParent(parent, launch.endSignal);
    if (launch.ownIpcNamespace && unshare(CLONE_NEWIPC) != 0)
        _exit(125);
    if (!PlaceStream(launch.in, launch.in.path.c_str(), STDIN_FILENO) ||
        !PlaceStream(launch.out, outPath, STDOUT_FILENO))
        _exit(126);
    // With sameFile, stderr shares stdout's open file and its offset, so their writes interleave
    // instead of overwriting each other.
    if (sameFile ? dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO
                 : !PlaceStream(launch.err, errPath, STDERR_FILENO))
        _exit(126);
    // A bare argv[0] is searched for in PATH; execvpe returns only when it fails.
    execvpe(argv[0], argv.data(), envp.data());
    const ssize_t written = write(STDERR_FILENO, cannotRun.data(), cannotRun.size());
    (void)written;
    _exit(127);
}

ChildEnd ReapWithin(pid_t pid, std::chrono::milliseconds limit, std::chrono::steady_clock::duration poll,
                    int* status)
{
    pid_t r = 0;
    const bool ended = WaitUntil(
        [&] {
            r = waitpid(pid, status, WNOHANG);
            // WNOHANG returns 0 while the child runs; EINTR is tried again, and any other error
            // ends the wait.
            return r == pid || (r < 0 && errno != EINTR);
        },
        limit, poll);
    if (!ended)
        return ChildEnd::Running;
    return r == pid ? ChildEnd::Reaped : ChildEnd::Failed;
}

int ReapChild(pid_t pid)
{
    int status = 0;
    pid_t r;
    // Retries after each signal interruption until waitpid reaps the child or fails.
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return r == pid ? status : -1;
}

int EndChild(pid_t pid, int signal, std::chrono::milliseconds grace)
{
    // kill with 0 or a negative pid would signal a whole process group.
    if (pid <= 0)
        return -1;
    kill(pid, signal);
    int status = 0;
    // SIGKILL cannot be caught, so it gets no grace and goes straight to the blocking reap.
    if (signal != SIGKILL) {
        const ChildEnd end = ReapWithin(pid, grace, std::chrono::milliseconds(10), &status);
        if (end != ChildEnd::Running)
            return end == ChildEnd::Reaped ? status : -1;
        kill(pid, SIGKILL);
    }
    return ReapChild(pid);
}
