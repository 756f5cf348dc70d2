// Bad command lines sent to the running simulator: what it says about them on
// standard error and in its log, and that it goes on serving.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_process.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// True when every byte is printable ASCII.
bool Printable(const std::string& text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

TEST(SimCommands, BadLinesAreEchoedEscapedAndCutAndTheSimulatorGoesOn)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Stderr();
    const std::string bad[] = {
        "jump\x1b]0;title\x07 now",              // a terminal escape in the verb
        "touch 1 2 3 4 " + std::string(3000, 'x'),  // a word far too long to show
        std::string(200000, 'z'),                // a line far beyond any command
        std::string(5000, ' ') + "quit",          // too long as a whole: its end is no command
    };
    for (const std::string& line : bad)
        ASSERT_TRUE(sim.Send(line));
    ASSERT_TRUE(sim.Send("status"));
    ASSERT_TRUE(sim.WaitForLog("status: report format"));
    EXPECT_TRUE(sim.Running());

    std::vector<std::string> complaints;
    for (const std::string& line : Lines(sim.Stderr()))
        if (line.rfind("tessiva-sim: ", 0) == 0)
            complaints.push_back(line);
    ASSERT_EQ(complaints.size(), 4u) << sim.Stderr();
    EXPECT_EQ(complaints[0], "tessiva-sim: unknown command 'jump\\x1B]0;title\\x07' (touch, contact, stroke, report, "
                             "calibrate, wait-format, sleep, fault, cancel, status, quit)");
    EXPECT_EQ(complaints[1], "tessiva-sim: touch: unexpected '" + std::string(40, 'x') + "'... (3000 bytes)");
    // A line too long is told with its start and its whole length, like a word.
    EXPECT_EQ(complaints[2], "tessiva-sim: a command line longer than 4096 bytes is ignored: '" +
                                 std::string(40, 'z') + "'... (200000 bytes)");
    EXPECT_EQ(complaints[3], "tessiva-sim: a command line longer than 4096 bytes is ignored: '" +
                                 std::string(40, ' ') + "'... (5004 bytes)");
    for (const std::string& line : complaints)
        EXPECT_TRUE(Printable(line)) << line;

    // The log says the same, one line each.
    std::vector<std::string> logged;
    for (const SimLogEntry& e : sim.Log())
        if (e.m_Kind == SimLogEntry::EVENT && e.m_Text.rfind("bad command: ", 0) == 0)
            logged.push_back(e.m_Text);
    ASSERT_EQ(logged.size(), 4u);
    for (size_t i = 0; i < logged.size(); ++i)
        EXPECT_EQ("tessiva-sim: " + logged[i].substr(13), complaints[i]);
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
