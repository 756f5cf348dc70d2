// The real MorvikCalib program as a child process of an end-to-end test, and
// the outside view of its windows on the test's X server: found by name
// through xdotool, buttons clicked with the pointer, keys pressed, the
// window manager's close request sent, as a user (and a window manager)
// would. What its labels and message boxes say is recorded from inside the
// program by the preloaded text recorder (the toolkit's widgets are no X
// windows of their own).
#ifndef TESTS_APP_PROGRAM_PROCESS_H
#define TESTS_APP_PROGRAM_PROCESS_H

#include <X11/Xlib.h>

#include <map>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

#include "tests/support/test_dir.h"

class ProgramProcess {
public:
    ProgramProcess();
    ~ProgramProcess();  // kills a program still running (so does the test's death)
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // The MorvikCalib built with the tests ($MORVIK_CALIB overrides).
    static std::string Program();

    // Starts the program with these arguments; env entries are added to (or,
    // with an empty value, removed from) the test's environment.
    bool Start(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {});
    // Before Start: the program gets a System V IPC namespace of its own, in
    // which no daemon and no other program is found.
    void UseIpcNamespaceOfItsOwn() { m_OwnIpcNamespace = true; }
    // Waits for the exit status (128 + N when signal N killed it); -1 when
    // it had to be killed after timeoutMs.
    int Wait(int timeoutMs = 20000);
    bool Running();
    // The running program's process id; -1 once it has been waited for.
    pid_t Pid() const { return m_Pid; }
    // Sends the running program a signal.
    bool Signal(int signalNumber);
    // The signal that killed the program that Wait or Running saw end; 0
    // when it exited by itself.
    int KilledBy() const { return m_KilledBy; }

    std::string Stdout() const;
    std::string Stderr() const;

    // What the program has shown so far, in order: its window titles, label
    // texts and message boxes (title and text).
    std::vector<std::string> Titles() const { return Recorded("title"); }
    std::vector<std::string> Labels() const { return Recorded("label"); }
    std::vector<std::pair<std::string, std::string>> Boxes() const;

private:
    std::vector<std::string> Recorded(const char* kind) const;
    // Keeps what waitpid said of the program's end.
    void Ended(int status);

    pid_t m_Pid = -1;
    bool m_OwnIpcNamespace = false;
    int m_Status = -1;
    int m_KilledBy = 0;
    TestDir m_Folder;  // its standard output and error, the recorded texts
    std::string m_Dir;
};

// Runs a program (found on PATH) with these arguments, its standard error
// discarded, and returns its standard output once it has ended. The program
// is killed when the test process dies.
std::string CommandOutput(const std::vector<std::string>& argv);

// The first visible window whose name matches the regular expression
// exactly (xdotool search --onlyvisible --name '^...$'), or 0 after timeoutMs.
Window WaitForWindow(const std::string& name, int timeoutMs = 15000);
// True when no visible window matches within the whole timeoutMs.
bool NoWindowFor(const std::string& name, int timeoutMs);
// True once no visible window matches, within timeoutMs.
bool WaitForWindowGone(const std::string& name, int timeoutMs = 15000);

// A left click at (x, y) of the window.
void ClickAt(Window w, int x, int y);
// Clicks one of the dialog's buttons by its text ("4Pts Cal", ..., "OK").
void ClickButton(Window dialog, const std::string& text);
// Gives the window the input focus and presses a key there (xdotool key names).
void KeyTo(Window w, const std::string& key);
// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
void RequestClose(Window w);

// The window's first icon (_NET_WM_ICON): its size and its pixels as
// 0xAARRGGBB, row by row. False when the window has none.
bool WindowIcon(Window w, int* width, int* height, std::vector<unsigned long>* pixels);
// The window's types (_NET_WM_WINDOW_TYPE), as atom names.
std::vector<std::string> WindowTypes(Window w);
// The first mapped top-level window that has the given type
// ("_NET_WM_WINDOW_TYPE_SPLASH"), or 0.
Window MappedWindowOfType(const std::string& type);

#endif
