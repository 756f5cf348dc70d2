// The watcher of SIGTERM, SIGINT and SIGHUP; see exit_signals.h.
#include "app/exit_signals.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "calib/calmap.h"
#include "port/debug.h"

namespace {

int g_SignalFd = -1;
int g_StopFd = -1;  // eventfd: the watcher's stop request
pthread_t g_Watcher;
bool g_WatcherRunning = false;  // main thread only

std::atomic<int> g_Signal{0};
// Guards g_Screen: the watcher cancels the screen under it, so the main
// thread cannot delete the screen meanwhile.
std::mutex g_ScreenMutex;
CalMap* g_Screen = nullptr;

void ExitSignalSet(sigset_t* set)
{
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGHUP);
}

// On the main thread, inside whichever modal run of the toolkit is waiting:
// the dialog's, a message box's over it, or the box that the dialog's
// construction shows before the dialog itself is shown. Each exec returns,
// and the code after it finds ExitSignal() set.
void EndModalRuns()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QDialog* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
}

void TakeSignal(int signalNumber)
{
    std::lock_guard<std::mutex> guard(g_ScreenMutex);
    int none = 0;
    if (!g_Signal.compare_exchange_strong(none, signalNumber, std::memory_order_acq_rel))
        return;  // the tool is already ending
    DBG_PRINTF(DBG_DIALOG, "(I) signal %d: the tool ends\n", signalNumber);
    if (g_Screen)
        g_Screen->RequestCancel();
    // Set before the post: a modal run that begins after the post has been
    // handled finds the signal before it waits.
    QMetaObject::invokeMethod(qApp, EndModalRuns, Qt::QueuedConnection);
}

void* WatchRoutine(void*)
{
    pollfd fds[2] = {{g_SignalFd, POLLIN, 0}, {g_StopFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        signalfd_siginfo info;
        if (fds[0].revents & POLLIN && read(g_SignalFd, &info, sizeof info) == sizeof info)
            TakeSignal(static_cast<int>(info.ssi_signo));
    }
    return nullptr;
}

}  // namespace

bool BlockExitSignals()
{
    sigset_t set;
    ExitSignalSet(&set);
    g_SignalFd = signalfd(-1, &set, SFD_CLOEXEC);
    if (g_SignalFd < 0)
        return false;
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return true;
}

bool StartExitSignalWatcher()
{
    if (g_SignalFd < 0 || g_WatcherRunning)
        return false;
    g_StopFd = eventfd(0, EFD_CLOEXEC);
    if (g_StopFd >= 0 && pthread_create(&g_Watcher, nullptr, WatchRoutine, nullptr) == 0) {
        g_WatcherRunning = true;
        return true;
    }
    // Nobody would take the signals: a tool that a signal cannot end is
    // worse than one it kills. The main thread takes them again, with their
    // default action; the threads started from it from now on inherit that.
    if (g_StopFd >= 0)
        close(g_StopFd);
    g_StopFd = -1;
    sigset_t set;
    ExitSignalSet(&set);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
}

void StopExitSignalWatcher()
{
    if (!g_WatcherRunning)
        return;
    const uint64_t one = 1;
    // A fresh eventfd counter takes the write; should it not, the watcher is
    // left to the process's exit rather than waited for.
    if (write(g_StopFd, &one, sizeof one) == sizeof one)
        pthread_join(g_Watcher, nullptr);
    else
        pthread_detach(g_Watcher);
    g_WatcherRunning = false;
}

int ExitSignal()
{
    return g_Signal.load(std::memory_order_acquire);
}

void SetSignalScreen(CalMap* screen)
{
    std::lock_guard<std::mutex> guard(g_ScreenMutex);
    g_Screen = screen;
    if (screen && ExitSignal())
        screen->RequestCancel();
}
