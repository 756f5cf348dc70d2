// Runs the substitute daemon, tessiva-sim, as a child process for end-to-end
// tests. The child inherits the test's IPC namespace (every test case runs in
// one of its own), so the device table it publishes is the one the tool under
// test finds.
//
//   SimProcess sim;
//   ASSERT_TRUE(sim.Start({"--node", "/dev/ttyS3"}));   // waits until the table is up
//   ... build a CPort from the device table, make requests ...
//   sim.Send("touch 1024 1024 80 500");                 // a control command
//   ASSERT_TRUE(sim.WaitForLog("press done"));
//   std::vector<SimLogEntry> log = sim.Log();            // requests and answers
//   EXPECT_EQ(sim.Stop(), 0);                           // SIGTERM, then its exit status
//
// Standard output and standard error of the child go to files in a private
// temporary directory (with the log), removed by the destructor (kept, as
// tesskept-sim-*, when TESS_KEEP_SIM_FILES is set). The child is sent SIGTERM
// when the test process dies.
#ifndef TESTS_SUPPORT_SIM_PROCESS_H
#define TESTS_SUPPORT_SIM_PROCESS_H

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/test_dir.h"

// One line of the simulator's log.
struct SimLogEntry {
    enum Kind { REQUEST, REPLY, EVENT, OTHER } m_Kind = OTHER;
    double m_Seconds = 0;
    std::vector<uint8_t> m_Bytes;  // REQUEST, REPLY: CMD, SUB, payload
    std::string m_Text;            // EVENT: the text; otherwise the whole line

    int Cmd() const { return m_Bytes.size() > 0 ? m_Bytes[0] : -1; }
    int Sub() const { return m_Bytes.size() > 1 ? m_Bytes[1] : -1; }
    std::vector<uint8_t> Payload() const;
};

// Parses one log line.
SimLogEntry ParseSimLogLine(const std::string& line);

class SimProcess {
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The tessiva-sim program: $TESS_SIM when set, else the one built with the tests.
    static std::string Program();

    // Starts the simulator with these options (a --log into the private
    // directory is added unless args name one) and waits until it reports
    // that its device table is up. False when it did not get there in time
    // (its standard error then tells why).
    bool Start(const std::vector<std::string>& args = {}, int timeoutMs = 10000);

    // Runs the simulator to its end without waiting for it to get ready (for
    // options it must refuse) and returns its exit status; -1 when it had to
    // be killed after timeoutMs.
    int RunToExit(const std::vector<std::string>& args, int timeoutMs = 10000);

    // Sends one command line (the newline is added) to its standard input.
    bool Send(const std::string& line);

    // Ends its standard input (it goes on serving unless started with --exit-on-eof).
    void CloseInput();

    // Ends the simulator with a signal (SIGTERM by default), waits for it and
    // returns its exit status, or 128 + the signal that killed it, or -1 when
    // it had to be killed after timeoutMs. 0 when it was not running.
    int Stop(int signal = SIGTERM, int timeoutMs = 10000);

    // Waits up to timeoutMs for the simulator to exit by itself (after quit).
    int WaitExit(int timeoutMs = 10000);

    bool Running() const { return m_Pid > 0; }
    pid_t Pid() const { return m_Pid; }
    const std::string& Directory() const { return m_Dir; }
    std::string LogPath() const { return m_LogPath; }

    std::vector<std::string> LogLines() const;
    std::vector<SimLogEntry> Log() const;
    std::string Stdout() const;
    std::string Stderr() const;

    // Waits until the predicate holds for the log, polling it.
    bool WaitFor(const std::function<bool(const std::vector<SimLogEntry>&)>& predicate, int timeoutMs = 10000) const;
    // Waits until an event line contains the text; when fromLine is given,
    // only lines from that index on count.
    bool WaitForLog(const std::string& text, int timeoutMs = 10000, size_t fromLine = 0) const;

private:
    bool Spawn(const std::vector<std::string>& args);
    int Reap(int timeoutMs);

    pid_t m_Pid = -1;
    int m_Stdin = -1;
    std::unique_ptr<TestDir> m_Folder;
    std::string m_Dir;
    std::string m_LogPath;
};

#endif
