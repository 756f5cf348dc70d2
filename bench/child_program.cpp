#include "bench/child_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/outside_view.h"
#include "tests/support/wait_until.h"

namespace {

long RssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace

ChildProgram::~ChildProgram()
{
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
}

bool ChildProgram::Start(const std::string& path, const std::vector<std::string>& unset,
                         const std::vector<std::string>& set)
{
    if (m_Pid > 0)
        return false;
    // Everything the child needs is made before the fork: after it the child
    // only makes system calls.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool keep = true;
        for (const std::string& u : unset)
            keep = keep && name != u;
        for (const std::string& s : set)
            keep = keep && name != s.substr(0, s.find('='));
        if (keep)
            entries.push_back(entry);
    }
    entries.insert(entries.end(), set.begin(), set.end());
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::string program = path;
    char* argv[] = {&program[0], nullptr};
    const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (quiet < 0)
        return false;

    const pid_t parent = getpid();
    m_StartedAt = NowSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(quiet);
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
    int samples = 0;
    int steadyFor = 0;
    WaitUntil(
        [&] {
            const long now = RssKiB(m_Pid);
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
    if (WaitUntil([&] { return waitpid(m_Pid, &status, WNOHANG) == m_Pid; }, std::chrono::milliseconds(timeoutMs))) {
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
    return -1;
}
