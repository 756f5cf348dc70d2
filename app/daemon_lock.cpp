#include "app/daemon_lock.h"

#include <sys/sem.h>

#include <cerrno>
#include <cstring>

DaemonLockOutcome TakeDaemonLock(key_t key)
{
    DaemonLockOutcome outcome;
    // Mode 0666, as the daemon's segments: the lock must stop a second tool
    // whoever runs it, so every user may take it and look at it.
    //
    // The set is never removed. A removal could come between another
    // starting tool's look-up and its semop, which would then find no set,
    // while a third tool makes a new one: two tools could run. One tiny set
    // per IPC namespace is left instead, as the device table is.
    const int id = semget(key, 1, IPC_CREAT | 0666);
    if (id == -1) {
        outcome.m_Error = errno;
        return outcome;
    }
    // Wait-for-zero and increment in one semop, which the kernel does
    // atomically: of two tools starting together exactly one gets it. A new
    // set's value is 0 on Linux, so whoever creates the set needs no separate
    // initialisation that a second tool could meet half done. SEM_UNDO on the
    // increment makes the kernel take it back when this process ends.
    sembuf ops[2] = {{0, 0, IPC_NOWAIT}, {0, 1, SEM_UNDO | IPC_NOWAIT}};
    if (semop(id, ops, 2) == 0) {
        outcome.m_State = DaemonLockState::Taken;
        return outcome;
    }
    if (errno != EAGAIN) {
        outcome.m_Error = errno;
        return outcome;
    }
    outcome.m_State = DaemonLockState::HeldByAnother;
    // The last process that changed the value: the holder, whose increment
    // it was (a refused semop changes nothing).
    const int holder = semctl(id, 0, GETPID);
    outcome.m_Holder = holder > 0 ? static_cast<pid_t>(holder) : 0;
    return outcome;
}

std::string DaemonLockMessage(const char* program, const DaemonLockOutcome& outcome)
{
    const std::string name = program && *program ? program : "MorvikCalib";
    switch (outcome.m_State) {
    case DaemonLockState::Taken:
        return std::string();
    case DaemonLockState::HeldByAnother:
        return name + ": another MorvikCalib " +
               (outcome.m_Holder > 0 ? "(process " + std::to_string(outcome.m_Holder) + ") " : std::string()) +
               "is already using the Tessiva daemon; only one can run at a time";
    case DaemonLockState::Unchecked:
        break;
    }
    return name + ": cannot check for another MorvikCalib on the Tessiva daemon (" +
           std::strerror(outcome.m_Error) + "); going on";
}
