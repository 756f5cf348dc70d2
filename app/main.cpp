// MorvikCalib: calibrates and tests a touch screen served by the Tessiva
// daemon.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QSplashScreen>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/daemon_lock.h"
#include "app/display_check.h"
#include "app/exit_signals.h"
#include "app/frame.h"

namespace {

// The exit status of a start refused because another tool uses the daemon;
// apart from the dialog's 1 ("OK") and 0, so that a script can tell.
const int kRefusedStatus = 2;

}  // namespace

int main(int argc, char* argv[])
{
    // Before any thread exists, so that every thread inherits the mask: the
    // ending signals are taken by the watcher alone, which ends the tool as
    // the user would and gives the touch screen back.
    BlockExitSignals();
    // Before any other Xlib or toolkit call: a calibration screen uses its
    // one display connection from the main, receive and timer threads.
    XInitThreads();
    Q_INIT_RESOURCE(MorvikCalib);

    // Qt 5 aborts when its display cannot be reached; say which display it
    // was and end with status 1 instead.
    if (ToolkitUsesX11(argc, argv)) {
        std::string message;
        if (!CheckXDisplay(argv[0], ToolkitDisplayName(argc, argv), &message)) {
            std::fprintf(stderr, "%s\n", message.c_str());
            return 1;
        }
    }

    // The dialog never draws with OpenGL, yet the toolkit's X11 plugin sets
    // up its OpenGL integration at start-up and with it maps a software
    // renderer of some 50 MiB. Left out unless the user chose an integration;
    // a value set empty counts as chosen (it gives the toolkit's own default).
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);

    QApplication app(argc, argv);
    StartExitSignalWatcher();

    // Before anything of the daemon's is touched (the dialog attaches the
    // device table and the FIFO segments): a second tool on one daemon would
    // read the first one's replies and touches out of their FIFO.
    const DaemonLockOutcome lock = TakeDaemonLock();
    if (lock.m_State != DaemonLockState::Taken)
        std::fprintf(stderr, "%s\n", DaemonLockMessage(argv[0], lock).c_str());
    if (lock.m_State == DaemonLockState::HeldByAnother) {
        app.setWindowIcon(QIcon(":/images/Vantrel_72p.png"));
        QMessageBox::information(nullptr, QCoreApplication::translate("CCalib", "Error"),
                                 QCoreApplication::translate("CCalib", "ERROR: MorvikCalib is already running.\n"
                                                                       "Only one can use the Tessiva daemon at a time.\n"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        StopExitSignalWatcher();
        if (const int signalNumber = ExitSignal())
            return 128 + signalNumber;
        return kRefusedStatus;
    }

    QSplashScreen* splash = new QSplashScreen(QPixmap());
    splash->setPixmap(QPixmap(":/images/Vantrel_72p.png"));
    splash->show();
    app.setWindowIcon(QIcon(":/images/Vantrel_72p.png"));
    QApplication::beep();

    int result = 0;
    {
        CCalib dialog;
        splash->finish(&dialog);
        delete splash;
        // After a signal taken during start-up (a box of the dialog's
        // construction has been ended by it) the dialog is never shown; one
        // taken from here on ends the dialog's modal run.
        if (!ExitSignal())
            result = dialog.exec();
    }  // the dialog's destructor gives the controller its normal reporting back

    // A signal taken at any point, the shut-down included, sets the status.
    StopExitSignalWatcher();
    if (const int signalNumber = ExitSignal())
        return 128 + signalNumber;
    return result;
}
