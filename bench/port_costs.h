// The costs of the controller port against the substitute daemon, and the
// references they are set against: the request engine's own 30 ms tick and a
// loop that does nothing but the receive thread's 5 ms sleep.
#ifndef BENCH_PORT_COSTS_H
#define BENCH_PORT_COSTS_H

#include <pthread.h>

#include "port/port.h"

// The wall time of `ticks` ticks of the request engine's wait, slept as a
// request sleeps them: BusyWaitResponse on a flag that nothing sets.
double MeasuredTicks(int ticks);

// A port on the one device in the device table, opened, its receive thread
// running, as the dialog opens it; null when the table holds no usable device.
CPort* OpenDevicePort();

// One request's round trip (GetBranchInfo), in seconds; false when it was
// not answered.
bool TimeRequest(CPort& port, double* seconds);

// The EEPROM update of a completed 9-point run, made by the 9-point screen's
// own UpdateDriverCalInfo on the port: the linearisation of a perfect panel,
// sent, read back word by word, rewritten with its checksum, synchronised.
// Seconds; false when not every step was answered.
bool TimeNinePointUpdate(CPort& port, double* seconds);

// The CPU use of the port's idle receive thread and of a bare loop that only
// sleeps the receive thread's 5 ms per turn, measured side by side over the
// same window of wall time, each as a fraction of one CPU.
void MeasureIdleCpu(CPort& port, double windowSeconds, double* receiveThread, double* bareLoop);

#endif
