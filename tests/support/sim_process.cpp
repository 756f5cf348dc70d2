/*
 * Runs the simulator program as a child process, writes commands to its standard input through a
 * socket, and reads back its stdout, stderr and log from a directory private to each instance.
 * Spawn builds the command line and starts the child. Start also waits for the ready line, while
 * RunToExit waits for the child to exit. Reap is where the child is collected and m_Pid is reset,
 * for WaitExit and Stop alike. Log lines are parsed into entries with a time, a kind, and event
 * text or packet bytes, which WaitFor and WaitForLog poll.
 */
#include "tests/support/sim_process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/text_file.h"
#include "tests/support/wait_until.h"

#ifndef TESS_SIM_PROGRAM
#define TESS_SIM_PROGRAM "tessiva-sim"
#endif


std::vector<uint8_t> SimLogEntry::Payload() const
{
    if (m_Bytes.size() <= 2)
        return {};
    return std::vector<uint8_t>(m_Bytes.begin() + 2, m_Bytes.end());
}

// "12.5 REQ 0A 01 FF" gives 12.5 s, REQUEST and bytes {0x0A, 0x01, 0xFF}; "3.0 EVT ready" gives
// EVENT with text "ready"; other tags keep the whole line and the default kind.
SimLogEntry ParseSimLogLine(const std::string& line)
{
    SimLogEntry e;
    e.m_Text = line;
    std::istringstream in(line);
    std::string seconds, tag;
    if (!(in >> seconds >> tag))
        return e;
    // A time that is not a number reads as 0.
    e.m_Seconds = std::strtod(seconds.c_str(), nullptr);
    if (tag == "EVT") {
        e.m_Kind = SimLogEntry::EVENT;
        size_t at = line.find("EVT ");
        e.m_Text = at == std::string::npos ? "" : line.substr(at + 4);
        return e;
    }
    if (tag != "REQ" && tag != "REP")
        return e;
    e.m_Kind = tag == "REQ" ? SimLogEntry::REQUEST : SimLogEntry::REPLY;
    std::string byte;
    while (in >> byte) {
        if (byte == "--")
            continue;  // a packet without a SUB byte
        // Each token is read as hex and cut to its low byte: "1FF" gives 0xFF, and a token that is
        // not hex gives 0.
        e.m_Bytes.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
    }
    return e;
}

SimProcess::SimProcess() : m_Folder(new TestDir("sim"))
{
    m_Dir = m_Folder->path();
}

SimProcess::~SimProcess()
{
    Stop();
    // With TESS_KEEP_SIM_FILES set, the directory with the log and outputs survives the run.
    if (std::getenv("TESS_KEEP_SIM_FILES"))
        m_Folder->Keep();
}

std::string SimProcess::Program()
{
    const char* env = std::getenv("TESS_SIM");
    // An empty TESS_SIM counts as unset.
    return env && *env ? env : TESS_SIM_PROGRAM;
}

bool SimProcess::Spawn(const std::vector<std::string>& args)
{
    // One child at a time: a second Spawn while one runs returns false.
    if (m_Pid > 0 || m_Dir.empty())
        return false;
    std::vector<std::string> all;
    all.push_back(Program());
    all.insert(all.end(), args.begin(), args.end());
    bool hasLog = false;
    for (const std::string& a : args)
        hasLog = hasLog || a == "--log";
    // A caller's --log wins and its last value is used; e.g. {"--log", "/tmp/a"} logs to /tmp/a. A
    // trailing --log with no value leaves the path empty, and LogLines then returns nothing.
    m_LogPath = hasLog ? "" : m_Dir + "/sim.log";
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--log")
            m_LogPath = args[i + 1];
    if (!hasLog) {
        all.push_back("--log");
        all.push_back(m_LogPath);
    }

    // A socket rather than a pipe for standard input: a send to a simulator
    // that has gone fails with an error instead of a SIGPIPE.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    ChildSpec launch;
    launch.argv = all;
    // The simulator goes with the test that started it (SIGTERM: it takes
    // down its device table and closes its log).
    launch.endSignal = SIGTERM;
    launch.in = ChildStream::Descriptor(sv[1]);
    launch.out = ChildStream::File(m_Dir + "/stdout.txt");
    launch.err = ChildStream::File(m_Dir + "/stderr.txt");
    const pid_t pid = StartChild(launch);
    // The parent keeps only its own end; SOCK_CLOEXEC keeps that end out of later children.
    close(sv[1]);
    if (pid < 0) {
        close(sv[0]);
        return false;
    }
    m_Stdin = sv[0];
    m_Pid = pid;
    return true;
}

bool SimProcess::Start(const std::vector<std::string>& args, int timeoutMs)
{
    if (!Spawn(args))
        return false;
    bool ready = false;
    WaitUntil(
        [&] {
            // On timeout ready stays false but the child is left running, for Stop or the
            // destructor to end.
            ready = Stdout().find("tessiva-sim: ready") != std::string::npos;
            if (ready)
                return true;
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) != m_Pid)
                return false;
            m_Pid = -1;  // it gave up; Stderr() tells why
            close(m_Stdin);
            m_Stdin = -1;
            return true;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(5));
    return ready;
}

int SimProcess::RunToExit(const std::vector<std::string>& args, int timeoutMs)
{
    if (!Spawn(args))
        return -1;
    return WaitExit(timeoutMs);
}

bool SimProcess::Send(const std::string& line)
{
    if (m_Stdin < 0)
        return false;
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // Short sends are resumed at the offset reached, and EINTR is retried; a return of 0 is
        // treated as a failure.
        ssize_t n = send(m_Stdin, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SimProcess::CloseInput()
{
    // Only the write side is shut, so the simulator sees end of input; the descriptor is closed
    // later, in Reap.
    if (m_Stdin >= 0)
        shutdown(m_Stdin, SHUT_WR);
}

int SimProcess::Reap(int timeoutMs)
{
    int status = 0;
    const ChildEnd end = ReapWithin(m_Pid, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(2), &status);
    if (end == ChildEnd::Running) {
        EndChild(m_Pid, SIGKILL, std::chrono::milliseconds(0));
        m_Pid = -1;
        return -1;
    }
    const bool reaped = end == ChildEnd::Reaped;
    m_Pid = -1;
    if (!reaped)
        return -1;  // waitpid failed: there is no status to tell
    if (m_Stdin >= 0) {
        close(m_Stdin);
        m_Stdin = -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Follows the shell's convention: a child ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int SimProcess::WaitExit(int timeoutMs)
{
    // With no child it returns 0, also after Start found one that gave up and discarded its
    // status.
    if (m_Pid <= 0)
        return 0;
    return Reap(timeoutMs);
}

int SimProcess::Stop(int signal, int timeoutMs)
{
    if (m_Pid <= 0)
        return 0;
    kill(m_Pid, signal);
    return Reap(timeoutMs);
}

std::vector<std::string> SimProcess::LogLines() const
{
    std::vector<std::string> lines;
    if (m_LogPath.empty())
        return lines;
    std::ifstream in(m_LogPath);
    std::string line;
    // A line still being written has no newline yet: leave it for the next look.
    while (std::getline(in, line)) {
        // A final line without a newline sets eof in getline, so it is dropped here.
        if (in.eof())
            break;
        lines.push_back(line);
    }
    return lines;
}

std::vector<SimLogEntry> SimProcess::Log() const
{
    std::vector<SimLogEntry> entries;
    for (const std::string& line : LogLines())
        entries.push_back(ParseSimLogLine(line));
    return entries;
}

std::string SimProcess::Stdout() const
{
    return m_Dir.empty() ? "" : ReadTextFile(m_Dir + "/stdout.txt");
}

std::string SimProcess::Stderr() const
{
    return m_Dir.empty() ? "" : ReadTextFile(m_Dir + "/stderr.txt");
}

bool SimProcess::WaitFor(const std::function<bool(const std::vector<SimLogEntry>&)>& predicate, int timeoutMs) const
{
    // Each 5 ms poll reads and parses the whole log again.
    return WaitUntil([&] { return predicate(Log()); }, std::chrono::milliseconds(timeoutMs),
                     std::chrono::milliseconds(5));
}

bool SimProcess::WaitForLog(const std::string& text, int timeoutMs, size_t fromLine) const
{
    return WaitFor(
        [&](const std::vector<SimLogEntry>& log) {
            // A caller can pass the log size taken before a Send, so that only events logged after
            // it match.
            for (size_t i = fromLine; i < log.size(); ++i)
                if (log[i].m_Kind == SimLogEntry::EVENT && log[i].m_Text.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeoutMs);
}
