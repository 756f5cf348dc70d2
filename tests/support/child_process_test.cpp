// A test process that dies takes what it started with it: its Xvfb, its
// simulator, and (through the next test) its temporary folders.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

// What the test-like process holds when it dies.
struct Held {
    pid_t xvfb = -1;
    pid_t sim = -1;
    int display = -1;
    std::string simDir;
    std::string ownDir;
};

// Runs in the forked test-like process: starts an Xvfb, a simulator and a
// folder of its own as a test does, reports them on fd, then waits to die.
[[noreturn]] void HoldAndWait(int fd)
{
    // Dies of the signal as a plain program would: no core file, and no
    // sanitizer's handler turning the crash into an exit.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGSEGV, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    XvfbServer x(320, 240);
    SimProcess sim;
    TestDir dir("dying");
    if (x.ok() && sim.Start() && dir.ok()) {
        const std::string line = std::to_string(x.pid()) + " " + std::to_string(sim.Pid()) + " " +
                                 x.display().substr(1) + " " + sim.Directory() + " " + dir.path() + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(2);
    }
    close(fd);
    for (;;)
        pause();
}

bool ReadHeld(int fd, Held* held)
{
    std::string text;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        text.push_back(c);
    char simDir[512], ownDir[512];
    int xvfb = 0, sim = 0, display = 0;
    if (std::sscanf(text.c_str(), "%d %d %d %511s %511s", &xvfb, &sim, &display, simDir, ownDir) != 5)
        return false;
    *held = Held{xvfb, sim, display, simDir, ownDir};
    return true;
}

// Waits for a grandchild that this process took over as subreaper.
bool Reaped(pid_t pid, int timeoutMs)
{
    int status = 0;
    return ReapWithin(pid, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(10), &status) ==
           ChildEnd::Reaped;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Which file a path names: its inode and the time it was made (an inode
// number can be given again to a new file); empty when it is not there.
std::string FileIdentity(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "";
    return std::to_string(st.st_ino) + "@" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

class ChildProcess : public ::testing::TestWithParam<int> {};

TEST_P(ChildProcess, TakesItsServerAndSimulatorWithIt)
{
    // Orphans come to this process, which can then see them end.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(fds[0]);
        HoldAndWait(fds[1]);
    }
    close(fds[1]);
    Held held;
    const bool started = ReadHeld(fds[0], &held);
    close(fds[0]);
    if (!started) {
        kill(test, SIGKILL);
        waitpid(test, nullptr, 0);
        FAIL() << "the test-like process did not get its server and simulator";
    }
    ASSERT_EQ(0, kill(held.xvfb, 0));
    ASSERT_EQ(0, kill(held.sim, 0));
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(held.display);
    const std::string serverSocket = FileIdentity(socket);
    EXPECT_NE("", serverSocket);

    ASSERT_EQ(0, kill(test, GetParam()));
    int status = 0;
    ASSERT_EQ(test, waitpid(test, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(GetParam(), WTERMSIG(status));

    EXPECT_TRUE(Reaped(held.xvfb, 20000)) << "Xvfb " << held.xvfb << " outlived its test";
    EXPECT_TRUE(Reaped(held.sim, 20000)) << "tessiva-sim " << held.sim << " outlived its test";
    // The server was told to go, not killed: its socket went with it. A
    // server that another test started meanwhile may have taken the display
    // number at once; its socket is another file.
    EXPECT_NE(serverSocket, FileIdentity(socket)) << socket << " outlived its server";

    // The dead test's folders are gone once the next folder is made (or
    // already, when a test running beside this one made one first).
    TestDir next("next");
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(Exists(held.simDir));
    EXPECT_FALSE(Exists(held.ownDir));
}

INSTANTIATE_TEST_SUITE_P(Signals, ChildProcess, ::testing::Values(SIGKILL, SIGABRT, SIGSEGV),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "Killed"
                                                : info.param == SIGABRT ? "Aborted"
                                                                        : "Crashed");
                         });

// A folder is removed only when its owner is gone: a running test's stays.
TEST(ChildProcessTestDirs, RemovesOnlyTheFoldersOfTestsThatAreGone)
{
    // A process id that surely runs no more: a child that has ended and been
    // waited for.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(ended, waitpid(ended, nullptr, 0));
    const std::string orphan = TestDir::Parent() + "/tesstest-" + std::to_string(ended) + "-orphan-x";
    ASSERT_EQ(0, mkdir(orphan.c_str(), 0700));
    ASSERT_EQ(0, mkdir((orphan + "/inner").c_str(), 0700));

    TestDir mine("mine");
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(0u, mine.path().find(TestDir::Parent() + "/tesstest-" + std::to_string(getpid()) + "-mine-"));
    std::FILE* f = std::fopen((mine.path() + "/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // A folder named for a parent that runs (this test's own parent).
    const std::string living =
        TestDir::Parent() + "/tesstest-" + std::to_string(getppid()) + "-living-" + std::to_string(getpid());
    ASSERT_EQ(0, mkdir(living.c_str(), 0700));
    TestDir::RemoveOrphans();
    EXPECT_FALSE(Exists(orphan));
    EXPECT_TRUE(Exists(mine.path() + "/file"));
    EXPECT_TRUE(Exists(living));
    EXPECT_TRUE(RemoveTree(living));
    EXPECT_FALSE(Exists(living));

    std::string path = mine.path();
    {
        TestDir kept("kept");
        path = kept.Keep();
        EXPECT_EQ(std::string::npos, path.find("tesstest-"));
    }
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(RemoveTree(path));
}

}  // namespace
