// One MorvikCalib per daemon. The daemon sends every reply and point report
// of a device into one FIFO, and whichever tool reads it first takes it: a
// second tool beside the first would steal the first one's answers and
// touches (and the first would re-send, time out and cancel its run). So a
// tool that finds another one already using the daemon refuses to start,
// before it attaches the device table or sends anything.
//
// The lock is one System V semaphore in the same IPC namespace as the daemon's
// shared memory, so it is per daemon: tools of two daemons in two namespaces
// never meet. It is taken with SEM_UNDO, so the kernel gives it back when its
// holder ends in any way, a crash or SIGKILL included: a tool that died never
// blocks the next one.
#ifndef APP_DAEMON_LOCK_H
#define APP_DAEMON_LOCK_H

#include <sys/ipc.h>
#include <sys/types.h>

#include <string>

// The semaphore set's key: the device table's key 0x0132B408 with 'M' (0x4D)
// in its top byte. Semaphore keys are apart from shared-memory keys, so it
// meets neither the table nor a FIFO segment, and a tool of another build
// finds the same lock.
enum { DAEMON_LOCK_KEY = 0x4D32B408 };

enum class DaemonLockState {
    Taken,          // this process holds the lock until it ends
    HeldByAnother,  // another tool uses the daemon: this one must not start
    Unchecked       // the lock could not be looked at (m_Error tells why)
};

struct DaemonLockOutcome {
    DaemonLockState m_State = DaemonLockState::Unchecked;
    pid_t m_Holder = 0;  // HeldByAnother: the holder's process id, 0 when unknown
    int m_Error = 0;     // Unchecked: the errno of the failed call
};

// Takes the lock for the rest of the process's life, without waiting. There
// is no release: the process's end gives it back.
DaemonLockOutcome TakeDaemonLock(key_t key = DAEMON_LOCK_KEY);

// The line for standard error when the lock was not taken:
//   "<program>: another MorvikCalib (process <pid>) is already using the
//    Tessiva daemon; only one can run at a time"
//   "<program>: cannot check for another MorvikCalib on the Tessiva daemon
//    (<error>); going on"
// Empty for Taken.
std::string DaemonLockMessage(const char* program, const DaemonLockOutcome& outcome);

#endif
