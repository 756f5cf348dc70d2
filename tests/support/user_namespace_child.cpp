/*
 * Forks a child that unshares a user namespace and then waits on two pipes. The child reports
 * unshare's errno on one. The parent then writes uid_map and gid_map under /proc for that pid and
 * sends a go byte on the other; only a 1 lets the child run body. A failure on either side ends
 * the child, with exit 125 or the parent's SIGKILL, and returns -1 with a reason.
 */
#include "tests/support/user_namespace_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace {

bool WriteWhole(int fd, const void* data, size_t size)
{
    // A single write: a short write is a failure, not retried.
    return write(fd, data, size) == static_cast<ssize_t>(size);
}

bool ReadWhole(int fd, void* data, size_t size)
{
    ssize_t n;
    // Only EINTR is retried. A short read, or 0 when every writer has closed, gives false.
    while ((n = read(fd, data, size)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(size);
}

bool WriteMap(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes a map in one write only.
    const bool written = WriteWhole(fd, text.data(), text.size());
    return close(fd) == 0 && written;
}

}  // namespace

pid_t StartInUserNamespace(const UserNamespaceMaps& maps, const std::function<int()>& body, std::string& why)
{
    why.clear();
    // entered: the child's errno of unshare (0 when it is in); mapped: a 1
    // once its maps are written, a 0 when it is to give up.
    int entered[2], mapped[2];
    // O_CLOEXEC keeps these ends out of any program the child or another thread execs.
    if (pipe2(entered, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    if (pipe2(mapped, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        close(entered[0]);
        close(entered[1]);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Each side closes the ends it does not use. That way a read sees end of file once the
        // other side is gone, which is how the parent learns that the child ended early.
        close(entered[0]);
        close(mapped[1]);
        GoWithParent(parent, SIGKILL);
        const int error = unshare(CLONE_NEWUSER) == 0 ? 0 : errno;
        char go = 0;
        // Also exits when the parent closed mapped without a byte, since the read then returns 0.
        if (!WriteWhole(entered[1], &error, sizeof error) || error != 0 || !ReadWhole(mapped[0], &go, 1) || go != 1)
            _exit(125);
        close(entered[1]);
        close(mapped[0]);
        // body's return value becomes the exit status. _exit skips the test's atexit handlers and
        // stdio buffers.
        _exit(body());
    }
    close(entered[1]);
    close(mapped[0]);
    int error = 0;
    if (pid < 0)
        why = std::string("fork: ") + std::strerror(errno);
    else if (!ReadWhole(entered[0], &error, sizeof error))
        why = "the child ended before it made its user namespace";
    else if (error != 0)
        why = std::string("no user namespace can be made here: ") + std::strerror(error);
    else {
        // The child waits for the word, whichever it is.
        const std::string proc = "/proc/" + std::to_string(pid);
        if (!WriteMap(proc + "/uid_map", maps.uidMap) || !WriteMap(proc + "/gid_map", maps.gidMap))
            why = std::string("the user namespace's maps are refused (only root maps ids other than its own): ") +
                  std::strerror(errno);
        // A 0 makes the child exit 125 rather than run body on maps that failed.
        const char go = why.empty() ? 1 : 0;
        if (!WriteWhole(mapped[1], &go, 1) && why.empty())
            why = std::string("the child cannot be told that its maps are written: ") + std::strerror(errno);
    }
    close(entered[0]);
    close(mapped[1]);
    if (!why.empty()) {
        // When fork failed there is no child to end.
        if (pid > 0)
            EndChild(pid, SIGKILL, std::chrono::milliseconds(0));
        return -1;
    }
    return pid;
}
