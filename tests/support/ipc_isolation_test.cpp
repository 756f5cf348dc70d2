// The move of a test program into an IPC namespace of its own, seen from
// outside: a probe program that starts as every test program does is run as
// a child, and tells where it ended up.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/ipc_isolation.h"
#include "tests/support/test_dir.h"
#include "tests/support/text_file.h"

namespace {

using namespace std::chrono_literals;

std::string OwnIpcNamespace()
{
    char ns[PATH_MAX];
    const ssize_t n = readlink("/proc/self/ns/ipc", ns, sizeof ns);
    return n > 0 ? std::string(ns, static_cast<size_t>(n)) : "";
}

struct ProbeRun {
    pid_t pid = -1;
    int status = -1;  // the exit status; -1 when it did not end by itself
    std::string out, err;
};

// Runs the probe with the variable set to marker (or unset), as a user who
// is not root (65534) when asked.
ProbeRun RunProbe(const std::vector<std::string>& args, const std::optional<std::string>& marker,
                  bool asAnotherUser = false)
{
    TestDir dir("ipcprobe");
    ChildSpec launch;
    if (asAnotherUser)
        launch.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    launch.argv.push_back(TESS_IPC_NAMESPACE_PROBE);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env[kLeftIpcNamespaceVariable] = marker;
    launch.out = ChildStream::File(dir.path() + "/out");
    launch.err = ChildStream::File(dir.path() + "/err");
    ProbeRun run;
    const pid_t pid = StartChild(launch);
    if (pid < 0)
        return run;
    run.pid = pid;
    int status = 0;
    if (ReapWithin(pid, 20s, 10ms, &status) != ChildEnd::Reaped)
        EndChild(pid, SIGKILL, 0ms);
    else if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = ReadTextFile(dir.path() + "/out");
    run.err = ReadTextFile(dir.path() + "/err");
    return run;
}

// The time since boot in hundredths of a second, as /proc/uptime tells it
// ("489.76 3230.32"): the clock on which the kernel counts when a process
// started. Cut, not rounded, as the kernel cuts.
std::optional<long long> HundredthsSinceBoot()
{
    long long seconds = 0;
    int hundredths = 0;
    char point = 0;
    if (std::sscanf(ReadTextFile("/proc/uptime").c_str(), "%lld%c%2d", &seconds, &point, &hundredths) != 3 ||
        point != '.')
        return std::nullopt;
    return seconds * 100 + hundredths;
}

// The marker names the process by its id and by when it started, in clock
// ticks since boot: a probe that the test starts started after the test
// looked at the clock and before it was reaped. Another number of the
// process's status (one that stays 0, its size in memory) would not tell
// this process from an earlier one with the same id, whose marker would be
// believed.
TEST(IpcIsolation, TheMarkerNamesTheProcessAndWhenItStarted)
{
    const std::string caller = OwnIpcNamespace();
    ASSERT_FALSE(caller.empty());
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    ASSERT_GT(ticksPerSecond, 0);
    const std::optional<long long> before = HundredthsSinceBoot();
    const ProbeRun run = RunProbe({"--marker"}, std::nullopt);
    const std::optional<long long> after = HundredthsSinceBoot();
    ASSERT_TRUE(before && after) << "/proc/uptime: " << ReadTextFile("/proc/uptime");
    ASSERT_EQ(run.status, 0) << run.err;

    // "<pid>/<start> <namespace>", the namespace being the caller's: the
    // probe has not moved.
    long long pid = -1;
    long long start = -1;
    char slash = 0;
    std::istringstream marker(run.out);
    ASSERT_TRUE(marker >> pid >> slash >> start) << run.out;
    EXPECT_EQ(run.out, std::to_string(pid) + "/" + std::to_string(start) + " " + caller + "\n");
    EXPECT_EQ(pid, run.pid);
    // The clock is read cut to a hundredth; a start within that hundredth
    // after the last look counts too.
    EXPECT_GE(start, *before * ticksPerSecond / 100) << run.out;
    EXPECT_LE(start, ((*after + 1) * ticksPerSecond + 99) / 100) << run.out;
}

// A value of the variable that this very process did not set before it ran
// itself again tells nothing: the program moves as if it were not set.
// Believed, the value would keep it in the caller's namespace.
TEST(IpcIsolation, AMarkerThatThisProcessDidNotSetIsIgnored)
{
    const std::string caller = OwnIpcNamespace();
    ASSERT_FALSE(caller.empty());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> marker;
    } cases[] = {
        {"no marker", {}, std::nullopt},
        {"a bogus marker", {}, "bogus"},
        {"the caller's namespace alone", {}, caller},
        // Another process's own marker, naming the caller's namespace: what a
        // value copied from another run looks like.
        {"a marker copied from another run", {}, LeftIpcNamespaceMarker()},
        // The probe's own id, with a start time that begins as its own and
        // goes on: another process that had the same id.
        {"this process's id with another start time", {"--stay-with-another-start", "7"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProbeRun run = RunProbe(c.args, c.marker);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out, caller + "\n");
        EXPECT_EQ(run.out.rfind("ipc:[", 0), 0u) << run.out;
    }
}

// A user who is not root, with a thread running (a sanitizer's), is refused
// the move within the process; the program runs itself again through
// unshare, and believes the marker that it set itself for that run.
TEST(IpcIsolation, ARunAgainThroughUnshareLeavesTheNamespace)
{
    const std::string caller = OwnIpcNamespace();
    ASSERT_FALSE(caller.empty());
    ChildSpec check;
    check.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "unshare", "--user",
                  "--map-root-user", "--ipc", "true"};
    check.out = check.err = ChildStream::Null();
    const pid_t pid = StartChild(check);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(ReapWithin(pid, 20s, 10ms, &status), ChildEnd::Reaped);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "this machine gives no user namespace to a user who is not root (uid 65534), or the "
                        "test may not become that user";
    for (const std::optional<std::string>& marker : {std::optional<std::string>(), std::optional<std::string>("bogus")}) {
        SCOPED_TRACE(marker.value_or("no marker"));
        const ProbeRun run = RunProbe({"--with-a-thread"}, marker, true);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out, caller + "\n");
        EXPECT_EQ(run.out.rfind("ipc:[", 0), 0u) << run.out;
    }
}

// A run again that is still in the namespace it was to leave runs no test
// and says why, naming the variable and its value.
TEST(IpcIsolation, ARunAgainThatStayedIsRefusedNamingTheMarker)
{
    const ProbeRun run = RunProbe({"--stay"}, std::nullopt);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("it is still in the IPC namespace it was to leave"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("(") + kLeftIpcNamespaceVariable + "=" ), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(OwnIpcNamespace() + ")"), std::string::npos) << run.err;
}

}  // namespace
