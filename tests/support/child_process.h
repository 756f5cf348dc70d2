// Waits a bounded time for a child process to end and reaps it.
//
//   int status = 0;
//   switch (ReapWithin(pid, 5s, 10ms, &status)) { ... }
#ifndef TESTS_SUPPORT_CHILD_REAP_H
#define TESTS_SUPPORT_CHILD_REAP_H

#include <cerrno>
#include <chrono>
#include <sys/types.h>
#include <sys/wait.h>

#include "tests/support/wait_until.h"

enum class ChildEnd {
    Reaped,   // it ended and was reaped: the status is filled in
    Running,  // still running at the limit
    Failed    // waitpid failed (no such child of this process): no status
};

inline ChildEnd ReapWithin(pid_t pid, std::chrono::milliseconds limit, std::chrono::steady_clock::duration poll,
                           int* status)
{
    pid_t r = 0;
    const bool ended = WaitUntil(
        [&] {
            r = waitpid(pid, status, WNOHANG);
            return r == pid || (r < 0 && errno != EINTR);
        },
        limit, poll);
    if (!ended)
        return ChildEnd::Running;
    return r == pid ? ChildEnd::Reaped : ChildEnd::Failed;
}

#endif
