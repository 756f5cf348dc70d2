// The one-tool-per-daemon lock on its own: one holder at a time, given back
// by the holder's end however it comes, and a lock that cannot be looked at
// reported as such. Each case runs in an IPC namespace of its own and
// removes the semaphore set it made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/daemon_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"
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
// A lock that looked for a zero and incremented in two calls would let two
// tools in only when one's look fell between another's look and its
// increment, a window of a system call or so, which one start of a few tools
// rarely hits. So the same tools start together again and again, each round
// on a set made anew. A round begins only once all of them are waiting,
// spinning on a word of shared memory (and yielding the processor to anyone
// else who needs it), so that they start within a fraction of a microsecond
// of each other. The counts only grow, round after round, so that no tool's
// count can fall between a reset and the next round.
TEST_F(DaemonLock, OfToolsStartingTogetherExactlyOneGetsItEveryTime)
{
    const int kTools = 4;
    const int kRounds = 2000;
    struct Race {
        std::atomic<int> go;     // the round the tools may start; -1: end
        std::atomic<int> ready;  // tools waiting for their next round
        std::atomic<int> tried, taken, refused;
    };
    static_assert(std::atomic<int>::is_always_lock_free, "the tools share the counts across processes");
    void* shared = mmap(nullptr, sizeof(Race), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Race* race = new (shared) Race{{0}, {0}, {0}, {0}, {0}};

    const pid_t parent = getpid();
    std::vector<pid_t> tools;
    for (int i = 0; i < kTools; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            GoWithParent(parent, SIGKILL);
            for (int round = 1;; ++round) {
                race->ready.fetch_add(1, std::memory_order_release);
                int go;
                while ((go = race->go.load(std::memory_order_acquire)) == round - 1)
                    sched_yield();
                if (go < 0)
                    _exit(0);
                const DaemonLockState state = TakeDaemonLock().m_State;
                if (state == DaemonLockState::Taken)
                    race->taken.fetch_add(1);
                else if (state == DaemonLockState::HeldByAnother)
                    race->refused.fetch_add(1);
                race->tried.fetch_add(1, std::memory_order_release);
            }
        }
        if (pid > 0)
            tools.push_back(pid);
    }

    // Every wait is for tools that are running: they take microseconds.
    const auto reached = [](const std::atomic<int>& count, int value) {
        return WaitUntil([&] { return count.load(std::memory_order_acquire) >= value; }, std::chrono::seconds(10),
                         std::chrono::microseconds(20));
    };
    // The first round that went wrong, with what its tools got.
    int badRound = 0, roundTaken = 0, roundRefused = 0;
    bool allTried = tools.size() == static_cast<size_t>(kTools);
    for (int round = 1; allTried && round <= kRounds && badRound == 0; ++round) {
        // The tools of the round before hold the old set; whichever tool
        // comes first makes a new one.
        RemoveSet(DAEMON_LOCK_KEY);
        const int takenBefore = race->taken.load(), refusedBefore = race->refused.load();
        allTried = reached(race->ready, round * kTools);
        race->go.store(round, std::memory_order_release);
        allTried = allTried && reached(race->tried, round * kTools);
        roundTaken = race->taken.load() - takenBefore;
        roundRefused = race->refused.load() - refusedBefore;
        if (!allTried || roundTaken != 1 || roundRefused != kTools - 1)
            badRound = round;
    }
    race->go.store(-1, std::memory_order_release);
    for (pid_t pid : tools)
        waitpid(pid, nullptr, 0);
    munmap(shared, sizeof(Race));

    ASSERT_EQ(tools.size(), static_cast<size_t>(kTools));
    EXPECT_TRUE(allTried) << "round " << badRound << ": the tools did not all try within 10 s";
    EXPECT_EQ(badRound, 0) << "in round " << badRound << " of " << kRounds << ", " << roundTaken << " of "
                           << kTools << " tools took the lock and " << roundRefused << " were refused";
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
