// The simulated touch controller: the settings that the tool's requests set
// and read, and the answer to each request, by the rows of the port's
// request table. The substitute daemon and the tests' in-process stand-in
// both answer through it.
#ifndef SIM_SIM_CONTROLLER_H
#define SIM_SIM_CONTROLLER_H

#include <cstdint>
#include <string>
#include <vector>

#include "port/protocol.h"
#include "port/records.h"
#include "sim/eeprom_file.h"

// One answer, ready for the daemon-to-tool ring: 0x0A, LEN, CMD, SUB, payload.
struct SimAnswer {
    std::vector<uint8_t> m_Packet;
    bool m_IsGet = false;  // the payload is a record read back
    const ProtocolRow* m_Row = nullptr;  // the request answered
};

class CSimController {
public:
    CSimController();

    // Handles one request: cmd, sub and the payload bytes after them. 1 with
    // the answer filled in; 0 when the controller does not answer it (an
    // unknown request, a Set too short for its record, an EEPROM address
    // beyond the image), with the reason in note.
    int Handle(uint8_t cmd, uint8_t sub, const uint8_t* payload, int payloadLen, SimAnswer& answer,
               std::string& note);

    // The controller takes over the calibration held in its EEPROM image
    // (corners, residual table and raw corners), as at power-on. Nothing
    // changes when the image's checksum is wrong.
    int LoadCalibrationFromEeprom();

    // Called after every EEPROM write that changed the image; the simulator
    // saves it to disk. Result 0 leaves the write unanswered.
    int (*m_OnEepromWrite)(void* user, const uint16_t words[SIM_EEPROM_WORDS]) = nullptr;
    void* m_OnEepromWriteUser = nullptr;

    uint32_t m_ReportFormat = 0;
    tagCalInfo m_CalInfo;
    tagLinzInfo m_LinzInfo;
    tagrectinfo m_RectInfo;
    uint8_t m_ScreenNo = 0;
    tagEdgeInfo m_EdgeInfo;
    tagRightClick m_ClickInfo;
    tagHoldInfo m_HoldInfo;
    tagMouseMode m_MouseMode;
    tagBeepInfo m_BeepInfo;
    uint16_t m_Eeprom[SIM_EEPROM_WORDS];
    int m_SyncCount = 0;

private:
    // The setting a row's record names: as many bytes as the row gives.
    void* Record(ProtocolRecord record);
};

#endif
