/*
 * Runs a benchmarked program as a child process and reads its memory from /proc. Start builds a
 * ChildSpec with all three streams on null and the environment edits applied, records NowSeconds,
 * then forks through StartChild. SteadyRssKiB samples VmRSS of the stored pid, and Wait reaps the
 * child or kills it. m_Pid is the shared state: it is above zero while a child is owned, and Wait
 * resets it to -1 so the destructor kills only a child that was never waited for.
 */
#include "bench/child_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/outside_view.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace {

long RssKiB(pid_t pid)
{
    // Reads a line such as "VmRSS:     1234 kB"; strtol skips the spaces after the tag and stops
    // at " kB", giving 1234.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    // -1 when the status file cannot be opened (the process is gone) or has no VmRSS line.
    return -1;
}

}  // namespace

ChildProgram::~ChildProgram()
{
    if (m_Pid > 0)
        EndChild(m_Pid, SIGKILL, std::chrono::milliseconds(0));
}

bool ChildProgram::Start(const std::string& path, const std::vector<std::string>& unset,
                         const std::vector<std::string>& set)
{
    // A second Start while a child is still owned is refused rather than losing the first pid.
    if (m_Pid > 0)
        return false;
    ChildSpec launch;
    launch.argv = {path};
    launch.in = launch.out = launch.err = ChildStream::Null();
    for (const std::string& u : unset)
        launch.env[u] = std::nullopt;
    // "A=B" sets A to "B"; an entry without '=' sets the whole entry as the name with an empty
    // value.
    for (const std::string& e : set)
        launch.env[e.substr(0, e.find('='))] = e.find('=') == std::string::npos ? "" : e.substr(e.find('=') + 1);
    // Stamped before StartChild, so the measured start includes the fork itself.
    m_StartedAt = NowSeconds();
    const pid_t pid = StartChild(launch);
    if (pid < 0)
        return false;
    m_Pid = pid;
    return true;
}

long ChildProgram::SteadyRssKiB(int steadyMs, int timeoutMs) const
{
    if (m_Pid <= 0)
        return -1;
    // A sample every 50 ms; steady once enough samples in a row agree.
    long last = -1;
    // samples counts readings so that the first one can never count as agreeing with the initial
    // -1.
    int samples = 0;
    int steadyFor = 0;
    WaitUntil(
        [&] {
            const long now = RssKiB(m_Pid);
            // Each reading equal to the previous one adds 50 ms; any change resets to 0. With
            // steadyMs 300, seven equal readings in a row are needed. A vanished process reads -1
            // each time, so it also turns steady and yields -1.
            steadyFor = samples++ > 0 && now == last ? steadyFor + 50 : 0;
            last = now;
            return steadyFor >= steadyMs;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(50));
    return last;
}

int ChildProgram::Wait(int timeoutMs)
{
    if (m_Pid <= 0)
        return -1;
    int status = 0;
    // Polls every 10 ms; status is filled only when the child was reaped.
    const ChildEnd end = ReapWithin(m_Pid, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(10), &status);
    if (end == ChildEnd::Running)
        EndChild(m_Pid, SIGKILL, std::chrono::milliseconds(0));
    // Cleared in both cases, so the destructor does not signal a pid that is reaped or already
    // killed.
    m_Pid = -1;
    // A child ended by a signal counts as -1, like a timeout.
    return end == ChildEnd::Reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
