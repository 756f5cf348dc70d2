#include "tests/support/ipc_isolation.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef TESS_UNSHARE_PROGRAM
#define TESS_UNSHARE_PROGRAM "unshare"
#endif

const char* const kLeftIpcNamespaceVariable = "TESS_TEST_LEFT_IPC_NAMESPACE";

namespace {

// What a /proc link names ("ipc:[4026531839]", a path), or "" when it cannot be read.
std::string ReadLink(const char* path)
{
    char target[PATH_MAX];
    const ssize_t n = readlink(path, target, sizeof target);
    return n > 0 && static_cast<size_t>(n) < sizeof target ? std::string(target, static_cast<size_t>(n)) : "";
}

bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// This process as no other has been or will be while the machine runs: its
// process id and its start time in clock ticks since boot (the 22nd field of
// /proc/self/stat). An exec keeps both; "" when they cannot be read.
std::string ProcessIdentity()
{
    std::ifstream in("/proc/self/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may hold blanks and parentheses itself; the
    // fields after its last ')' are plain, the state (field 3) first.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return "";
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return "";
    }
    return std::to_string(getpid()) + "/" + field;
}

[[noreturn]] void Refuse(const char* program, const std::string& why)
{
    std::fprintf(stderr,
                 "%s: %s.\n"
                 "The tests create and remove shared memory at the Tessiva daemon's keys, so they run only in an\n"
                 "IPC namespace of their own; run the program as root or with unprivileged user namespaces\n"
                 "allowed (unshare --ipc --map-root-user must work).\n",
                 program, why.c_str());
    std::fflush(stderr);
    _exit(2);
}

// The process itself moves into a new IPC namespace; root does so outright,
// anyone else inside a new user namespace in which they are root, as
// `unshare --ipc --map-root-user` does. False, with errno, when the kernel
// refuses (a new user namespace needs a process of one thread).
bool UnshareHere(const char* program)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0)
        return unshare(CLONE_NEWIPC) == 0;
    if (unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
        return false;
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        Refuse(program, std::string("cannot map its user in its user namespace: ") + std::strerror(errno));
    return true;
}

}  // namespace

std::string LeftIpcNamespaceMarker()
{
    const std::string identity = ProcessIdentity();
    const std::string here = ReadLink("/proc/self/ns/ipc");
    return identity.empty() || here.empty() ? "" : identity + " " + here;
}

void IsolateIpcNamespace(char** argv)
{
    const char* program = argv != nullptr && argv[0] != nullptr ? argv[0] : "test program";
    const std::string here = ReadLink("/proc/self/ns/ipc");
    if (here.empty())
        Refuse(program, "cannot tell its IPC namespace (/proc/self/ns/ipc)");
    // The marker counts only when this very process set it before it ran
    // itself again: unshare runs the program in the same process, so the
    // marker names this process. Any other value (a stale one, one copied
    // from another run, a typo) tells nothing about this run, which then
    // isolates itself as if there were none: believed, such a value would
    // keep the tests in the caller's namespace, where they overwrite and
    // remove a running daemon's device table.
    const char* left = std::getenv(kLeftIpcNamespaceVariable);
    const std::string given = left != nullptr ? left : "";
    unsetenv(kLeftIpcNamespaceVariable);  // for this program alone, not for what it starts
    const std::string identity = ProcessIdentity();
    if (!identity.empty() && given.rfind(identity + " ", 0) == 0) {
        if (given.substr(identity.size() + 1) != here)
            return;  // run again in a namespace of its own
        Refuse(program, "it is still in the IPC namespace it was to leave, after it ran itself again through " +
                            std::string(TESS_UNSHARE_PROGRAM) + " (" + kLeftIpcNamespaceVariable + "=" + given + ")");
    }

    // In this process where the kernel lets it: a debugger sees nothing of it.
    const int unshareError = UnshareHere(program) ? 0 : errno;
    if (unshareError == 0 && ReadLink("/proc/self/ns/ipc") != here)
        return;
    if (unshareError == 0)
        Refuse(program, "its IPC namespace did not change");
    // Otherwise run again through unshare(1), which the kernel allows where
    // this process (with threads of a sanitizer's runtime, say) may not.
    const std::string self = ReadLink("/proc/self/exe");
    if (self.empty())
        Refuse(program, "cannot find its own executable (/proc/self/exe)");
    // Without a marker that it can believe, the program run again would
    // run itself again, and again.
    const std::string marker = LeftIpcNamespaceMarker();
    if (marker.empty())
        Refuse(program, "cannot tell its own process (/proc/self/stat)");
    if (setenv(kLeftIpcNamespaceVariable, marker.c_str(), 1) != 0)
        Refuse(program, "cannot set " + std::string(kLeftIpcNamespaceVariable));
    std::vector<char*> args;
    args.push_back(const_cast<char*>(TESS_UNSHARE_PROGRAM));
    args.push_back(const_cast<char*>("--ipc"));
    // Only root makes an IPC namespace outright; anyone else makes it in a
    // user namespace of their own, in which they are root.
    if (geteuid() != 0)
        args.push_back(const_cast<char*>("--map-root-user"));
    args.push_back(const_cast<char*>("--"));
    args.push_back(const_cast<char*>(self.c_str()));
    if (argv != nullptr && argv[0] != nullptr) {
        for (char** a = argv + 1; *a != nullptr; ++a)
            args.push_back(*a);
    }
    args.push_back(nullptr);
    std::fflush(nullptr);
    execvp(args[0], args.data());
    Refuse(program, std::string("cannot run ") + TESS_UNSHARE_PROGRAM + ": " + std::strerror(errno));
}
