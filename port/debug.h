// Diagnostic mask shared by the whole tool.
//
// Every diagnostic line is a printf on standard output gated by one bit of
// DbgLevel. The mask starts at 0 and nothing in the program sets it; tests and
// a debugger may.
#ifndef PORT_DEBUG_H
#define PORT_DEBUG_H

#include <cstdio>

extern "C" int DbgLevel;

// Bits of DbgLevel.
enum {
    DBG_PARSE = 0x01,    // packet parsing and dispatch, point callbacks, event loop, threads
    DBG_REQUEST = 0x02,  // request engine, reply handlers, EEPROM reads, receive data
    DBG_SETUP = 0x04,    // construction, set-up, device table, port lock, outgoing dumps
    DBG_CAL = 0x08,      // beep, 4-point corners, draw-test flow
    DBG_MULTI = 0x10,    // draw-test reports and multi-touch
    DBG_DIALOG = 0x20    // the dialog's own lines
};

#define DBG_PRINTF(bit, ...)                  \
    do {                                      \
        if (DbgLevel & (bit)) {               \
            std::printf(__VA_ARGS__);         \
            std::fflush(stdout);              \
        }                                     \
    } while (0)

#endif
