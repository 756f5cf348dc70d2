// What every child process a test starts does between fork() and exec: it
// asks the kernel for a signal when its parent goes, so that a test process
// that dies (an abort, a SIGKILL, a crash) takes its X server, simulator and
// program with it instead of leaving them running.
//
//   const pid_t parent = getpid();
//   pid_t pid = fork();
//   if (pid == 0) {
//       GoWithParent(parent, SIGTERM);
//       ... execv(...);
//   }
//
// The signal comes when the *thread* that forked ends, not the process: fork
// from the test's main thread, or from a thread that outlives the child.
#ifndef TESTS_SUPPORT_CHILD_GUARD_H
#define TESTS_SUPPORT_CHILD_GUARD_H

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

// parent is getpid() taken before the fork. When the parent has already gone
// by the time the request is in place, no signal would ever come: the child
// ends at once instead.
inline void GoWithParent(pid_t parent, int signal)
{
    if (prctl(PR_SET_PDEATHSIG, signal) != 0 || getppid() != parent)
        _exit(127);
}

#endif
