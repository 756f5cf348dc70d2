// Command line of the substitute daemon.
#ifndef SIM_SIM_OPTIONS_H
#define SIM_SIM_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "port/fifo.h"
#include "port/records.h"
#include "sim/fault_plan.h"
#include "sim/panel_model.h"
#include "sim/touch_player.h"

enum {
    SIM_MAX_DEVICES = 2,
    SIM_DEFAULT_FIFO_SIZE = 4108,  // a 12-byte ring header and 4096 data bytes
    // The longest request the tool writes: SetLinzInfo, the head, LEN, CMD and
    // SUB bytes and the 116-byte linearisation record.
    SIM_LONGEST_REQUEST = 4 + sizeof(tagLinzInfo),
    // A segment holds the ring header, then the ring, which keeps one byte
    // free. The tool writes a request into the tool-to-daemon ring whole or
    // not at all: a ring that cannot hold the longest request whole could
    // never carry it, and the tool would never send it.
    SIM_MIN_U2D_FIFO_SIZE = FIFO_HEADER_SIZE + SIM_LONGEST_REQUEST + 1,
    // The longest answer the simulator sends: the one to GetLinzInfo, the
    // head, LEN, CMD and SUB bytes and the linearisation record.
    SIM_LONGEST_ANSWER = 4 + sizeof(tagLinzInfo),
    // Into the daemon-to-tool ring the simulator writes only whole packets,
    // waiting for room, so a small ring delays and never cuts. An answer that
    // the ring can never hold whole could never be sent: below the longest
    // answer, the calibration area's (28 bytes) and the EEPROM words' (6)
    // would soon go unanswered, and no calibration could complete.
    SIM_MIN_D2U_FIFO_SIZE = FIFO_HEADER_SIZE + SIM_LONGEST_ANSWER + 1,
    SIM_MAX_FIFO_SIZE = 1 << 24
};

// How slot 0 of the device table is spoilt, to exercise the tool's discovery.
enum SimSlotDefect {
    SLOT_DEFECT_NONE,
    SLOT_DEFECT_U2D_KEY_ZERO,   // User2Daemon key 0, Daemon2User key set
    SLOT_DEFECT_D2U_KEY_ZERO,   // the other way round
    SLOT_DEFECT_LONG_NAME       // a 64-character node name with no NUL in the field
};

struct SimDeviceOptions {
    std::string m_NodeName;
    int32_t m_User2DaemonKey = 0;
    int32_t m_Daemon2UserKey = 0;
    uint32_t m_User2DaemonSize = SIM_DEFAULT_FIFO_SIZE;
    uint32_t m_Daemon2UserSize = SIM_DEFAULT_FIFO_SIZE;
};

struct SimOptions {
    int m_DeviceCount = 1;              // devices created: 0, 1 or 2
    bool m_CountOverridden = false;
    int32_t m_TableCount = 1;           // the count written into the table
    int32_t m_VersionMajor = 1;
    int32_t m_VersionMinor = 0;
    SimDeviceOptions m_Device[SIM_MAX_DEVICES];
    SimSlotDefect m_Slot0Defect = SLOT_DEFECT_NONE;

    tagrectinfo m_Rect = {0, 0, 0, 0, 0, 0};
    int m_ScreenNo = 0;
    std::string m_EepromFile;           // empty: the image lives in memory only
    std::string m_LogFile;              // empty: no request log
    std::string m_ControlFifo;          // empty: no control FIFO
    bool m_ReadStdin = true;
    bool m_ExitOnEof = false;          // end when standard input ends
    int m_SettleMs = 500;               // calibrate: pause after the report format is set
    CPanelModel m_Panel;
    SimFaults m_Faults;
    bool m_Help = false;
};

// Parses argv into options. 1 when the command line is good (also for
// --help); 0 with a message in error otherwise.
int ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);

// The --help text.
const char* SimUsage();

#endif
