// SIGTERM, SIGINT and SIGHUP end the tool the way a user would, instead of
// killing it wherever it is.
//
// Killed outright, the tool leaves the controller in the report format of the
// screen that was running (raw points, or 0xC0000000 after its loop): the
// controller goes on diverting every touch to a tool that is gone, and touch
// no longer reaches the desktop. Instead the three signals are blocked in
// every thread and taken by one watcher thread through a signalfd; no work is
// done in a signal handler. On the first of them the watcher
//   - cancels the running screen as Escape would (CalMap::RequestCancel):
//     nothing is stored, the run gives the controller 0xC0000000 and then 0
//     and takes its window down; a screen whose event loop has already ended
//     is left alone, so an EEPROM update under way is written to its end,
//     checksum included;
//   - asks the main thread to end the toolkit's modal runs: a message box,
//     and the dialog itself.
// The dialog then shows no outcome box (a calibration's outcome, which tells
// what the EEPROM holds, goes to standard error instead), its destructor
// deletes the port (report format 0), and main ends with status 128 + the
// signal number. Later signals change nothing: the tool is already ending.
#ifndef APP_EXIT_SIGNALS_H
#define APP_EXIT_SIGNALS_H

class CalMap;

// First thing in main, before any thread exists: blocks the three signals in
// the calling thread, so that every thread started later (the toolkit's, the
// receive thread, a screen's timer thread) inherits the mask, and opens the
// signalfd that the watcher reads. A signal that comes before the watcher
// runs stays pending until then. False when the signalfd cannot be opened
// (the signals are then left as they were).
bool BlockExitSignals();

// Starts and stops the watcher thread, on the main thread; the toolkit's
// application object exists from before the start until after the stop. The
// signals stay blocked after the stop, so one that comes later is dropped.
// When the watcher cannot be started the main thread unblocks the signals
// again, and they end the process as they did.
bool StartExitSignalWatcher();
void StopExitSignalWatcher();

// The first of the signals taken, 0 while none has come.
int ExitSignal();

// The screen that a signal cancels: set on the main thread before the
// screen's Run and cleared after it, before the screen is deleted. A signal
// already taken cancels the screen as it is set.
void SetSignalScreen(CalMap* screen);

#endif
