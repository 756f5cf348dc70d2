// What `cmake --install` puts in place, and that the installed simulator's
// --help names its reference where the install put it.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_dir.h"
#include "tests/support/text_file.h"

namespace {

// Runs a program to its end, its output into the file named; its exit
// status, or -1 when it could not run or had to be killed after the limit.
int RunProgram(const std::vector<std::string>& argv, const std::string& output)
{
    ChildSpec launch;
    launch.argv = argv;
    launch.out = launch.err = ChildStream::File(output);
    const pid_t pid = StartChild(launch);
    if (pid < 0)
        return -1;
    int status = 0;
    if (ReapWithin(pid, std::chrono::seconds(120), std::chrono::milliseconds(10), &status) != ChildEnd::Reaped) {
        EndChild(pid, SIGKILL, std::chrono::milliseconds(0));
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last line of --help: the reference's path.
std::string ReferenceNamedByHelp(const std::string& help)
{
    const std::string intro = "The full reference of the options, commands, log and EEPROM file:\n  ";
    const size_t at = help.rfind(intro);
    if (at == std::string::npos)
        return "";
    std::string path = help.substr(at + intro.size());
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

// cmake --install writes the list of what it installed into the build tree:
// the install of one component into a file of that component's name, which
// this keeps as it was (removed again when it was not there before).
class ManifestKept {
public:
    explicit ManifestKept(const std::string& path) : m_Path(path)
    {
        m_Existed = access(path.c_str(), F_OK) == 0;
        if (m_Existed)
            m_Text = ReadTextFile(path);
    }
    ~ManifestKept()
    {
        if (!m_Existed) {
            unlink(m_Path.c_str());
            return;
        }
        std::ofstream(m_Path, std::ios::trunc) << m_Text;
    }
    ManifestKept(const ManifestKept&) = delete;
    ManifestKept& operator=(const ManifestKept&) = delete;

private:
    std::string m_Path;
    bool m_Existed = false;
    std::string m_Text;
};

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

TEST(SimInstall, HelpNamesTheReferenceInTheBuildTreeAndAfterAnInstall)
{
    // From the build tree: the source tree's README.
    SimProcess built;
    ASSERT_EQ(built.RunToExit({"--help"}), 0);
    const std::string source = ReferenceNamedByHelp(built.Stdout());
    ASSERT_FALSE(source.empty()) << built.Stdout();
    const std::string reference = ReadTextFile(source);
    EXPECT_EQ(reference.rfind("# tessiva-sim: a substitute Tessiva daemon\n", 0), 0u) << source;

    // Into a prefix of the test's own, another than the configured one.
    TestDir dir("install");
    ASSERT_TRUE(dir.ok());
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const std::string prefix = std::string(real) + "/prefix";
    const std::string log = dir.path() + "/install.txt";
    {
        // Every install rule of the project is in the default component.
        ManifestKept manifest(std::string(TESS_BUILD_DIR) + "/install_manifest_Unspecified.txt");
        ASSERT_EQ(RunProgram({TESS_CMAKE_COMMAND, "--install", TESS_BUILD_DIR, "--prefix", prefix, "--component",
                              "Unspecified"},
                             log),
                  0)
            << ReadTextFile(log);
    }

    SimProcess installed;
    ASSERT_EQ(setenv("TESS_SIM", (prefix + "/bin/tessiva-sim").c_str(), 1), 0);
    const int status = installed.RunToExit({"--help"});
    unsetenv("TESS_SIM");
    ASSERT_EQ(status, 0) << installed.Stderr();
    const std::string named = ReferenceNamedByHelp(installed.Stdout());
    EXPECT_EQ(named.rfind(prefix + "/", 0), 0u) << named;
    EXPECT_EQ(ReadTextFile(named), reference) << named;
    // The project's README beside it, as in the source tree, so its link to
    // sim/README.md holds.
    const std::string readme = ReadTextFile(FolderOf(FolderOf(source)) + "/README.md");
    ASSERT_NE(readme.find("(sim/README.md)"), std::string::npos);
    EXPECT_EQ(ReadTextFile(FolderOf(FolderOf(named)) + "/README.md"), readme);
    EXPECT_EQ(FolderOf(named).substr(FolderOf(named).rfind('/')), "/sim");
}

}  // namespace
