#include "tests/support/xvfb_server.h"

#include "tests/support/child_guard.h"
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
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // SIGTERM, not SIGKILL: the server then removes its lock file and
        // socket from /tmp on its way out.
        GoWithParent(parent, SIGTERM);
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fdArg.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    m_pid = pid;
    std::string number = ReadDisplayNumber(fds[0], 20000);
    close(fds[0]);
    if (number.empty()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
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
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Two seconds to tidy up; a server that takes longer is killed.
        const bool gone = WaitUntil(
            [this] {
                pid_t r = waitpid(m_pid, nullptr, WNOHANG);
                return r == m_pid || (r < 0 && errno != EINTR);
            },
            std::chrono::seconds(2), std::chrono::milliseconds(10));
        if (gone) {
            m_pid = -1;
        } else {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_setEnv && !m_display.empty()) {
        if (m_hadDisplay)
            setenv("DISPLAY", m_savedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

bool XvfbServer::screenshot(const std::string& path) const {
    if (!ok()) return false;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        GoWithParent(parent, SIGKILL);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("import", "import", "-display", m_display.c_str(), "-window", "root", path.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    struct stat st;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string ScreenshotDir() {
    const char* bin = getenv("TESS_BINARY_DIR");
    std::string dir = std::string(bin && *bin ? bin : ".") + "/screenshots";
    mkdir(dir.c_str(), 0755);
    return dir;
}
