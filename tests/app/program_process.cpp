/*
 * Runs the real program as a child process for end-to-end tests and drives its windows from
 * outside. ProgramProcess starts the program from its own folder, with stdout and stderr sent to
 * files there and a text recorder preloaded that writes to a "texts" file; Recorded and Boxes
 * parse that file through RecordedLines. Wait and Running reap the child, and both hand its status
 * to Ended. Start must succeed before the other members refer to a child, and the destructor kills
 * one that is still tracked. The free functions find windows by exact title through xdotool, click
 * at the button spots from the dialog geometry, send keys, and read X properties through XWindows.
 */
#include "tests/app/program_process.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/dialog_geometry.h"
#include "tests/support/text_file.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_windows.h"

namespace {

// xdotool takes window ids in decimal.
std::string WindowCommand(Window w)
{
    return std::to_string(static_cast<unsigned long>(w));
}

}  // namespace

ProgramProcess::ProgramProcess() : m_Folder("e2e")
{
    // Start refuses to run while m_Dir is empty.
    m_Dir = m_Folder.path();
}

// The recorder's lines, split at tabs, each field unescaped.
static std::vector<std::vector<std::string>> RecordedLines(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Starts with one empty field, so a line without tabs is one field and an empty line is
        // one empty field.
        std::vector<std::string> fields(1);
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\t') {
                fields.emplace_back();
            } else if (c == '\\' && i + 1 < line.size()) {
                const char e = line[++i];
                fields.back() += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                fields.back() += c;
            }
        }
        lines.push_back(fields);
    }
    return lines;
}

ProgramProcess::~ProgramProcess()
{
    // The kill comes with no grace time.
    if (m_Pid > 0)
        EndChild(m_Pid, SIGKILL, std::chrono::milliseconds(0));
}

std::string ProgramProcess::Program()
{
    const char* env = std::getenv("MORVIK_CALIB");
    // An empty MORVIK_CALIB counts as unset.
    return env && *env ? env : MORVIK_CALIB_PROGRAM;
}

bool ProgramProcess::Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    // Only one child at a time: a second Start fails while the first is still tracked.
    if (m_Pid > 0 || m_Dir.empty())
        return false;
    const std::string program = Program();
    ChildSpec launch;
    launch.argv.push_back(program);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    // The program goes with the test that started it.
    launch.endSignal = SIGKILL;
    // The namespace, and all that the program makes in it, goes with it.
    launch.ownIpcNamespace = m_OwnIpcNamespace;
    launch.in = ChildStream::Null();
    launch.out = ChildStream::File(m_Dir + "/stdout");
    launch.err = ChildStream::File(m_Dir + "/stderr");
    // The text recorder first, before any stand-in the test preloads.
    std::string preload = TEXT_RECORDER_LIBRARY;
    std::map<std::string, std::string> all = env;
    // operator[] inserts an empty LD_PRELOAD when the caller gave none; the next line overwrites
    // it, so no empty entry is left.
    if (!all["LD_PRELOAD"].empty())
        preload += " " + all["LD_PRELOAD"];
    // The recorder comes first, followed by a space and the caller's libraries, if any.
    all["LD_PRELOAD"] = preload;
    all["MORVIK_TEXT_LOG"] = m_Dir + "/texts";
    // A sanitized program accepts a preloaded library that is not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appends to any ASAN_OPTIONS already set; for example, "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    all["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    for (const auto& [name, value] : all) {
        // An empty value removes the variable from the child's environment rather than setting it
        // to empty. A caller can therefore unset DISPLAY by passing "".
        if (value.empty())
            launch.env[name] = std::nullopt;
        else
            launch.env[name] = value;
    }
    const pid_t pid = StartChild(launch);
    if (pid < 0)
        return false;
    m_Pid = pid;
    return true;
}

int ProgramProcess::Wait(int timeoutMs)
{
    // Once the child has ended, or if it was never started, the stored status is returned.
    if (m_Pid <= 0)
        return m_Status;
    int status = 0;
    const ChildEnd end = ReapWithin(m_Pid, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(20), &status);
    // On timeout the child is killed, the pid is forgotten and -1 is both stored and returned.
    if (end == ChildEnd::Running) {
        EndChild(m_Pid, SIGKILL, std::chrono::milliseconds(0));
        m_Pid = -1;
        m_Status = -1;
        return -1;
    }
    if (end == ChildEnd::Failed)
        return -1;  // waitpid failed: there is no status to tell
    Ended(status);
    return m_Status;
}

bool ProgramProcess::Running()
{
    if (m_Pid <= 0)
        return false;
    int status = 0;
    // With WNOHANG, 0 means the child is still running. A result of -1 also counts as running
    // here.
    pid_t r = waitpid(m_Pid, &status, WNOHANG);
    if (r == m_Pid) {
        Ended(status);
        return false;
    }
    return true;
}

bool ProgramProcess::Signal(int signalNumber)
{
    return m_Pid > 0 && kill(m_Pid, signalNumber) == 0;
}

void ProgramProcess::Ended(int status)
{
    m_Pid = -1;
    m_KilledBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The status is shell-style: the exit code, or 128 plus the signal, so SIGKILL (9) gives 137.
    // m_KilledBy holds the signal, or 0 after a normal exit.
    m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ProgramProcess::Stdout() const
{
    return ReadTextFile(m_Dir + "/stdout");
}

std::string ProgramProcess::Stderr() const
{
    return ReadTextFile(m_Dir + "/stderr");
}

std::vector<std::string> ProgramProcess::Recorded(const char* kind) const
{
    std::vector<std::string> texts;
    // Only lines with exactly two fields whose first field is kind are kept; box lines have three
    // fields and are left to Boxes.
    for (const auto& fields : RecordedLines(ReadTextFile(m_Dir + "/texts")))
        if (fields.size() == 2 && fields[0] == kind)
            texts.push_back(fields[1]);
    return texts;
}

std::vector<std::pair<std::string, std::string>> ProgramProcess::Boxes() const
{
    std::vector<std::pair<std::string, std::string>> boxes;
    for (const auto& fields : RecordedLines(ReadTextFile(m_Dir + "/texts")))
        if (fields.size() == 3 && fields[0] == "box")
            boxes.emplace_back(fields[1], fields[2]);
    return boxes;
}

// Runs argv with stdout into a pipe and returns everything the command wrote. The result is empty
// when the pipe or the start fails.
std::string CommandOutput(const std::vector<std::string>& argv)
{
    std::string output;
    if (argv.empty())
        return output;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return output;
    ChildSpec launch;
    launch.argv = argv;
    launch.in = ChildStream::Null();
    launch.out = ChildStream::Descriptor(fds[1]);
    launch.err = ChildStream::Null();
    const pid_t pid = StartChild(launch);
    // The parent closes its write end so that read sees end-of-file once the child exits;
    // otherwise the loop would wait forever.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return output;
    }
    char buffer[256];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        // Interrupted reads are retried. Any other error, or end-of-file, ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Reaped only after the output is drained, so no zombie is left behind.
    ReapChild(pid);
    return output;
}

namespace {

Window FindWindow(const std::string& name)
{
    // The anchors make only the exact title match. When several windows match, strtoul reads the
    // first id; no output or text that is not a number gives 0.
    const std::string out = CommandOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
    return static_cast<Window>(std::strtoul(out.c_str(), nullptr, 10));
}

}  // namespace

Window WaitForWindow(const std::string& name, int timeoutMs)
{
    Window found = 0;
    // Polls every 50 ms and returns 0 if no window appears in time.
    WaitUntil(
        [&] {
            found = FindWindow(name);
            return found != 0;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(50));
    return found;
}

bool NoWindowFor(const std::string& name, int timeoutMs)
{
    // Looks for the window through the whole time; one sighting is enough.
    return !WaitUntil([&] { return FindWindow(name) != 0; }, std::chrono::milliseconds(timeoutMs),
                      std::chrono::milliseconds(100));
}

bool WaitForWindowGone(const std::string& name, int timeoutMs)
{
    return WaitUntil([&] { return FindWindow(name) == 0; }, std::chrono::milliseconds(timeoutMs),
                     std::chrono::milliseconds(50));
}

void ClickAt(Window w, int x, int y)
{
    // --sync waits until the pointer has moved; x and y are relative to the window.
    CommandOutput({"xdotool", "mousemove", "--sync", "--window", WindowCommand(w), std::to_string(x),
                   std::to_string(y), "click", "1"});
}

void ClickButton(Window dialog, const std::string& text)
{
    // A text that is not in the table clicks nothing.
    for (const ButtonSpot& spot : kButtonSpots) {
        if (text == spot.text) {
            ClickAt(dialog, spot.x, spot.y);
            return;
        }
    }
}

void KeyTo(Window w, const std::string& key)
{
    CommandOutput({"xdotool", "windowfocus", "--sync", WindowCommand(w), "key", key});
}

void RequestClose(Window w)
{
    XWindows windows("");  // the display DISPLAY names
    windows.RequestClose(static_cast<uint32_t>(w));
}

bool WindowIcon(Window w, int* width, int* height, std::vector<unsigned long>* pixels)
{
    XWindows windows("");
    std::vector<uint32_t> values;
    // Reads up to 1 << 20 values: width, height, then width times height pixels, one per value. A
    // 16x16 icon needs 258 values.
    windows.Property32(static_cast<uint32_t>(w), "_NET_WM_ICON", XA_CARDINAL, 1 << 20, &values);
    if (values.size() < 2)
        return false;
    *width = static_cast<int>(values[0]);
    *height = static_cast<int>(values[1]);
    const unsigned long n = static_cast<unsigned long>(values[0]) * values[1];
    // size() is at least 2 here, so the subtraction cannot wrap. The call fails when there are
    // fewer pixels than width times height.
    if (values.size() - 2 < n)
        return false;
    // Values after the first icon's pixels are not copied.
    pixels->assign(values.begin() + 2, values.begin() + 2 + static_cast<long>(n));
    return true;
}

namespace {

// Names of up to 64 atoms in the window's _NET_WM_WINDOW_TYPE; atoms without a name are skipped.
std::vector<std::string> TypesOf(XWindows& windows, uint32_t w)
{
    std::vector<std::string> names;
    std::vector<uint32_t> atoms;
    windows.Property32(w, "_NET_WM_WINDOW_TYPE", XA_ATOM, 64, &atoms);
    for (uint32_t atom : atoms) {
        const std::string name = windows.AtomName(atom);
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

}  // namespace

std::vector<std::string> WindowTypes(Window w)
{
    XWindows windows("");
    return TypesOf(windows, static_cast<uint32_t>(w));
}

Window MappedWindowOfType(const std::string& typeName)
{
    // The program maps and destroys its windows while this looks: a window
    // gone between the walk and a question about it is not counted.
    XWindows windows("");
    // Only direct children of the root are looked at, in the order the server lists them. The
    // first viewable one with the type is returned, or 0 when there is none.
    for (uint32_t child : windows.Children(windows.Root())) {
        XWindows::Attributes attributes;
        if (!windows.GetAttributes(child, &attributes) || !attributes.m_Viewable)
            continue;
        for (const std::string& type : TypesOf(windows, child)) {
            if (type == typeName)
                return child;
        }
    }
    return 0;
}
