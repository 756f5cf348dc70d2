// The one-tool-per-daemon lock on its own: one holder at a time, given back
// by the holder's end however it comes, and a lock that cannot be looked at
// reported as such. Each case runs in an IPC namespace of its own and
// removes the semaphore set it made.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/daemon_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/without_capabilities.h"

namespace {

void RemoveSet(key_t key)
{
    const int id = semget(key, 0, 0);
    if (id != -1)
        semctl(id, 0, IPC_RMID);
}

class DaemonLock : public ::testing::Test {
protected:
    void TearDown() override { RemoveSet(DAEMON_LOCK_KEY); }
};

// A child that takes the lock, writes its state into the report pipe and
// then holds on until the release pipe is closed at its writing end (or it
// is killed).
pid_t StartHolder(const int report[2], const int release[2])
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        GoWithParent(parent, SIGKILL);
        close(report[0]);
        close(release[1]);
        const char state = static_cast<char>(TakeDaemonLock().m_State);
        if (write(report[1], &state, 1) != 1)
            _exit(1);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    return pid;
}

TEST_F(DaemonLock, OneHolderAtATimeUntilItsProcessEndsKilledOrNot)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "holder killed with SIGKILL" : "holder exits");
        int report[2], release[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t holder = StartHolder(report, release);
        ASSERT_GT(holder, 0);
        close(report[1]);
        close(release[0]);
        char state = -1;
        ASSERT_EQ(read(report[0], &state, 1), 1);
        EXPECT_EQ(state, static_cast<char>(DaemonLockState::Taken));

        // Refused, twice: a refused attempt leaves the holder as it was.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const DaemonLockOutcome refused = TakeDaemonLock();
            EXPECT_EQ(refused.m_State, DaemonLockState::HeldByAnother);
            EXPECT_EQ(refused.m_Holder, holder);
            EXPECT_EQ(DaemonLockMessage("MorvikCalib", refused),
                      "MorvikCalib: another MorvikCalib (process " + std::to_string(holder) +
                          ") is already using the Tessiva daemon; only one can run at a time");
        }

        if (killed)
            kill(holder, SIGKILL);
        close(release[1]);
        ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
        close(report[0]);

        const DaemonLockOutcome taken = TakeDaemonLock();
        EXPECT_EQ(taken.m_State, DaemonLockState::Taken);
        EXPECT_EQ(DaemonLockMessage("MorvikCalib", taken), "");
        // Held by this process now: the next attempt, even its own, is refused.
        EXPECT_EQ(TakeDaemonLock().m_State, DaemonLockState::HeldByAnother);
        RemoveSet(DAEMON_LOCK_KEY);
    }
}

// Every user's tool must see the lock, as every user's tool sees the
// daemon's segments.
TEST_F(DaemonLock, TheSetIsOpenToEveryUser)
{
    ASSERT_EQ(TakeDaemonLock().m_State, DaemonLockState::Taken);
    const int id = semget(DAEMON_LOCK_KEY, 0, 0);
    ASSERT_NE(id, -1);
    semid_ds info;
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &info), 0);
    EXPECT_EQ(info.sem_perm.mode & 0777, 0666u);
    EXPECT_EQ(info.sem_nsems, 1u);
}

// Tools starting together, the set not yet made: exactly one gets the lock.
TEST_F(DaemonLock, OfManyStartingTogetherExactlyOneGetsIt)
{
    const int kTools = 8;
    int go[2], report[2], release[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t parent = getpid();
    std::vector<pid_t> tools;
    for (int i = 0; i < kTools; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            GoWithParent(parent, SIGKILL);
            close(go[1]);
            close(report[0]);
            close(release[1]);
            char byte;
            if (read(go[0], &byte, 1) != 0)  // all start when the parent closes it
                _exit(1);
            const char state = static_cast<char>(TakeDaemonLock().m_State);
            if (write(report[1], &state, 1) != 1)
                _exit(1);
            while (read(release[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        tools.push_back(pid);
    }
    close(go[0]);
    close(report[1]);
    close(release[0]);
    close(go[1]);
    int taken = 0, refused = 0;
    for (int i = 0; i < kTools; ++i) {
        char state = -1;
        ASSERT_EQ(read(report[0], &state, 1), 1);
        taken += state == static_cast<char>(DaemonLockState::Taken);
        refused += state == static_cast<char>(DaemonLockState::HeldByAnother);
    }
    close(release[1]);
    for (pid_t pid : tools)
        waitpid(pid, nullptr, 0);
    close(report[0]);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(refused, kTools - 1);
}

// A set at the key that this user may not use (made by someone else with
// another mode): the lock is neither taken nor reported as held.
TEST_F(DaemonLock, ASetThatCannotBeUsedLeavesTheLockUnchecked)
{
    ASSERT_NE(semget(DAEMON_LOCK_KEY, 1, IPC_CREAT | IPC_EXCL | 0000), -1);
    WithoutCapabilities plain({CAP_IPC_OWNER});
    ASSERT_TRUE(plain.ok());
    const DaemonLockOutcome outcome = TakeDaemonLock();
    EXPECT_EQ(outcome.m_State, DaemonLockState::Unchecked);
    EXPECT_EQ(outcome.m_Error, EACCES);
    EXPECT_EQ(DaemonLockMessage("/usr/bin/MorvikCalib", outcome),
              std::string("/usr/bin/MorvikCalib: cannot check for another MorvikCalib on the Tessiva daemon (") +
                  std::strerror(EACCES) + "); going on");
}

}  // namespace
