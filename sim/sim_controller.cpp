/*
 * Answers requests as the simulated controller would. Handle finds the request's row in the port's
 * table and takes one of three paths. The first reads or writes one word of the EEPROM image. The
 * second is a sync, which reloads calibration from that image. The third copies a settings record
 * into or out of the member that Record picks for the row. MakePacket builds every answer, and a
 * failure leaves the answer empty and the reason in note.
 */
#include "sim/sim_controller.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "port/port.h"

namespace {

// Corner set given to both the calibration and the linearisation record at construction, until an
// EEPROM load replaces them.
const tagCalInfo kIdentityCorners = {102, 102, 1945, 102, 102, 1945, 1945, 1945};

// Rebuilds the packet from scratch. LEN counts CMD and SUB as well as the payload, so an EEPROM
// word answer with its 2-byte payload has LEN 4 and six bytes in all, and a bare acknowledgement
// has LEN 2.
void MakePacket(SimAnswer& answer, uint8_t cmd, uint8_t sub, const void* payload, int payloadLen)
{
    answer.m_Packet.clear();
    answer.m_Packet.push_back(PACKET_HEAD);
    answer.m_Packet.push_back(static_cast<uint8_t>(2 + payloadLen));
    answer.m_Packet.push_back(cmd);
    answer.m_Packet.push_back(sub);
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    answer.m_Packet.insert(answer.m_Packet.end(), p, p + payloadLen);
}

// Takes eight consecutive image words as lower-left, lower-right, upper-left, upper-right, x
// before y. Each is read as signed, so a stored 0xFFFF becomes -1.
tagCalInfo WordsToCorners(const uint16_t* w)
{
    tagCalInfo c;
    c.m_LowerLeftX = static_cast<int16_t>(w[0]);
    c.m_LowerLeftY = static_cast<int16_t>(w[1]);
    c.m_LowerRightX = static_cast<int16_t>(w[2]);
    c.m_LowerRightY = static_cast<int16_t>(w[3]);
    c.m_UpperLeftX = static_cast<int16_t>(w[4]);
    c.m_UpperLeftY = static_cast<int16_t>(w[5]);
    c.m_UpperRightX = static_cast<int16_t>(w[6]);
    c.m_UpperRightY = static_cast<int16_t>(w[7]);
    return c;
}

}  // namespace

CSimController::CSimController()
{
    m_CalInfo = kIdentityCorners;
    // The whole linearisation record is zeroed first and its corners set afterwards; the other
    // order would wipe the corners.
    std::memset(&m_LinzInfo, 0, sizeof m_LinzInfo);
    m_LinzInfo.m_Corner = kIdentityCorners;
    std::memset(&m_RectInfo, 0, sizeof m_RectInfo);
    std::memset(&m_EdgeInfo, 0, sizeof m_EdgeInfo);
    std::memset(&m_ClickInfo, 0, sizeof m_ClickInfo);
    std::memset(&m_HoldInfo, 0, sizeof m_HoldInfo);
    std::memset(&m_MouseMode, 0, sizeof m_MouseMode);
    std::memset(&m_BeepInfo, 0, sizeof m_BeepInfo);
    FactoryEepromImage(m_Eeprom);
}

int CSimController::LoadCalibrationFromEeprom()
{
    // A bad checksum returns 0 and leaves every setting as it was; nothing is loaded in part.
    if (SimEepromChecksum(m_Eeprom) != m_Eeprom[SIM_EEPROM_CHECKSUM_ADDRESS])
        return 0;
    // Words 0 to 7 hold the calibration corners, words 8 to 32 the residual table and words 33 to
    // 40 the linearisation corners.
    m_CalInfo = WordsToCorners(&m_Eeprom[0]);
    m_LinzInfo.m_Corner = WordsToCorners(&m_Eeprom[33]);
    // Word 8 + 5 * row + column holds the pair of residual-table entry
    // column * 5 + row: dx in the low byte, dy in the high byte.
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            uint16_t w = m_Eeprom[8 + 5 * row + column];
            // The table is stored transposed: row 1, column 2 reads word 8 + 5 + 2 = 15 into entry
            // 2 * 5 + 1 = 11.
            tagLinzDelta& d = m_LinzInfo.m_Delta[column * 5 + row];
            // Both bytes are read as signed, so a low byte 0xFE gives dx -2.
            d.m_dx = static_cast<int8_t>(w & 0xFF);
            d.m_dy = static_cast<int8_t>(w >> 8);
        }
    }
    return 1;
}

// Handle serves EEPROM-word rows from m_Eeprom before calling this; a null result means the row
// names no record.
void* CSimController::Record(ProtocolRecord record)
{
    switch (record) {
    case PROTO_REC_CAL: return &m_CalInfo;
    case PROTO_REC_LINZ: return &m_LinzInfo;
    case PROTO_REC_EDGE: return &m_EdgeInfo;
    case PROTO_REC_CLICK: return &m_ClickInfo;
    case PROTO_REC_HOLD: return &m_HoldInfo;
    case PROTO_REC_FORMAT: return &m_ReportFormat;
    case PROTO_REC_RECT: return &m_RectInfo;
    case PROTO_REC_MOUSE: return &m_MouseMode;
    case PROTO_REC_SCREEN: return &m_ScreenNo;
    case PROTO_REC_BEEP: return &m_BeepInfo;
    case PROTO_REC_NONE:
    case PROTO_REC_EEPROM_WORD: break;
    }
    return nullptr;
}

int CSimController::Handle(uint8_t cmd, uint8_t sub, const uint8_t* payload, int payloadLen, SimAnswer& answer,
                           std::string& note)
{
    // Cleared first, so every failure path returns an empty answer and only its own note.
    answer = SimAnswer();
    note.clear();
    char text[96];

    const ProtocolRow* row = FindProtocolRequest(cmd, sub);
    if (row == nullptr) {
        std::snprintf(text, sizeof text, "unknown request CMD %02X SUB %02X", cmd, sub);
        note = text;
        return 0;
    }
    const uint8_t replySub = ProtocolReplySub(*row, sub);

    if (row->m_Record == PROTO_REC_EEPROM_WORD) {
        // For EEPROM rows, SUB is the word address itself.
        if (sub >= SIM_EEPROM_WORDS) {
            std::snprintf(text, sizeof text, "EEPROM address %u lies beyond the 64-word image", sub);
            note = text;
            return 0;
        }
        if (row->m_Kind == PROTO_GET) {
            // Low byte first, the same order in which a write takes its two payload bytes.
            const uint8_t word[2] = {static_cast<uint8_t>(m_Eeprom[sub] & 0xFF),
                                     static_cast<uint8_t>(m_Eeprom[sub] >> 8)};
            MakePacket(answer, row->m_ReplyCmd, replySub, word, sizeof word);
            answer.m_IsGet = true;
            answer.m_Row = row;
            return 1;
        }
        if (payloadLen < row->m_RecordSize) {
            note = "EEPROM write without its two value bytes";
            return 0;
        }
        const uint16_t old = m_Eeprom[sub];
        m_Eeprom[sub] = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
        // When a save callback is set and the save fails, the old word goes back, so memory keeps
        // matching the last saved image, and the request goes unanswered.
        if (m_OnEepromWrite && !m_OnEepromWrite(m_OnEepromWriteUser, m_Eeprom)) {
            m_Eeprom[sub] = old;
            note = "EEPROM image could not be saved";
            return 0;
        }
        MakePacket(answer, row->m_ReplyCmd, replySub, nullptr, 0);
        answer.m_Row = row;
        return 1;
    }

    if (row->m_Op == OP_SYNC_MODULE_DATA) {
        ++m_SyncCount;
        // The load's result is ignored: a sync against an image with a bad checksum is still
        // acknowledged, with the settings unchanged.
        LoadCalibrationFromEeprom();
        MakePacket(answer, row->m_ReplyCmd, replySub, nullptr, 0);
        answer.m_Row = row;
        return 1;
    }

    void* record = Record(row->m_Record);
    const int size = row->m_RecordSize;
    if (row->m_Kind == PROTO_SET) {
        // A payload longer than the record is accepted, and only its first size bytes are copied.
        if (payloadLen < size) {
            std::snprintf(text, sizeof text, "%s with %d payload bytes, its record has %d", row->m_Name, payloadLen,
                          size);
            note = text;
            return 0;
        }
        // Records travel as their memory image, little-endian like this host.
        std::memcpy(record, payload, size);
        MakePacket(answer, row->m_ReplyCmd, replySub, nullptr, 0);
    } else {
        // A Get ignores any payload and answers with the record's current bytes.
        MakePacket(answer, row->m_ReplyCmd, replySub, record, size);
        answer.m_IsGet = true;
    }
    answer.m_Row = row;
    return 1;
}
