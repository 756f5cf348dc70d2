// A program started by the benchmark (the tool, the reference dialog): when
// it was started, what it holds in memory, and its end. Its output goes to
// /dev/null; it ends with the benchmark if the benchmark dies.
#ifndef BENCH_CHILD_PROGRAM_H
#define BENCH_CHILD_PROGRAM_H

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram();  // kills a program still running
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Starts the program with the benchmark's environment, less the variables
    // named in unset and with the NAME=VALUE entries of set. False when it
    // could not be started.
    bool Start(const std::string& path, const std::vector<std::string>& unset, const std::vector<std::string>& set);

    // NowSeconds() just before the program was forked.
    double StartedAt() const { return m_StartedAt; }

    // Its resident memory (VmRSS) in KiB once the figure has not changed for
    // steadyMs, read every 50 ms; the last figure read after timeoutMs; -1
    // when it cannot be read.
    long SteadyRssKiB(int steadyMs, int timeoutMs) const;

    // Waits up to timeoutMs for its exit and returns its exit status; kills
    // it after that and returns -1.
    int Wait(int timeoutMs);

private:
    pid_t m_Pid = -1;
    double m_StartedAt = 0;
};

#endif
