// A screen's display connection that breaks (the X server goes away, or the
// connection to it is cut) in the middle of a run.
//
// Xlib's answer to a broken connection is to end the process, from whichever
// thread met the error: the receive thread with the port lock held, the
// timer thread, or the event loop. The controller would then stay in the raw
// report format of the calibration, diverting its touches to a tool that is
// gone. A watched connection instead wakes the screen's event loop, which
// ends the run as cancelled; the run then writes nothing, gives the
// controller back its normal reporting and closes the connection as usual.
#ifndef CALIB_DISPLAY_LOSS_H
#define CALIB_DISPLAY_LOSS_H

#include <X11/Xlib.h>

class CalMap;

// From the opening of the screen's connection until it has been closed, on
// the main thread. Connections that are not watched (the toolkit's) keep the
// process's I/O error handling as it was.
void WatchDisplayLoss(Display* display, CalMap* screen);
void UnwatchDisplayLoss(Display* display);

#endif
