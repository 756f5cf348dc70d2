#include "tests/support/xvfb_server.h"

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Reads the display number Xvfb writes to the -displayfd pipe once it is
// ready; gives up after the deadline so a broken server cannot hang a test.
std::string ReadDisplayNumber(int fd, int timeoutMs) {
    std::string digits;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs) return std::string();
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(timeoutMs - elapsed));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::string();
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return digits.empty() ? std::string() : digits;
        if (c == '\n') return digits;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int depth, bool setDisplayEnv)
    : m_setEnv(setDisplayEnv), m_width(width), m_height(height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::string fdArg = std::to_string(fds[1]);
    // The server writes its display number into the pipe's write end, which
    // it inherits; the read end stays with this process.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ChildSpec launch;
    launch.argv = {"Xvfb", "-displayfd", fdArg, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    // SIGTERM, not SIGKILL: the server then removes its lock file and socket
    // from /tmp on its way out.
    launch.endSignal = SIGTERM;
    launch.out = launch.err = ChildStream::Null();
    const pid_t pid = StartChild(launch);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    m_pid = pid;
    std::string number = ReadDisplayNumber(fds[0], 20000);
    close(fds[0]);
    if (number.empty()) {
        EndChild(m_pid, SIGKILL, std::chrono::milliseconds(0));
        m_pid = -1;
        return;
    }
    m_display = ":" + number;
    if (m_setEnv) {
        const char* old = getenv("DISPLAY");
        m_hadDisplay = old != nullptr;
        if (old) m_savedDisplay = old;
        setenv("DISPLAY", m_display.c_str(), 1);
    }
}

XvfbServer::~XvfbServer() {
    // Two seconds to tidy up; a server that takes longer is killed.
    if (m_pid > 0)
        EndChild(m_pid, SIGTERM, std::chrono::seconds(2));
    if (m_setEnv && !m_display.empty()) {
        if (m_hadDisplay)
            setenv("DISPLAY", m_savedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

bool XvfbServer::screenshot(const std::string& path) const {
    if (!ok()) return false;
    ChildSpec launch;
    launch.argv = {"import", "-display", m_display, "-window", "root", path};
    launch.out = launch.err = ChildStream::Null();
    const pid_t pid = StartChild(launch);
    if (pid < 0) return false;
    const int status = ReapChild(pid);
    struct stat st;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string ScreenshotDir() {
    const char* bin = getenv("TESS_BINARY_DIR");
    std::string dir = std::string(bin && *bin ? bin : ".") + "/screenshots";
    mkdir(dir.c_str(), 0755);
    return dir;
}
