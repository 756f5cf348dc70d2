#include "sim/sim_controller.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "port/port.h"

namespace {

// The record requests: the request SUB, the SUB of the answer, Set or Get,
// and which record of the controller they concern.
enum RecordId { REC_CAL, REC_LINZ, REC_EDGE, REC_CLICK, REC_HOLD, REC_FORMAT, REC_RECT, REC_MOUSE, REC_BEEP };

struct RecordRequest {
    uint8_t m_Sub;
    uint8_t m_ReplySub;
    bool m_IsSet;
    RecordId m_Record;
    const char* m_Name;
};

const RecordRequest kRecordRequests[] = {
    {0x31, 0x31, true, REC_CAL, "SetCalInfo"},     {0x32, 0x31, false, REC_CAL, "GetCalInfo"},
    {0x33, 0x32, true, REC_LINZ, "SetLinzInfo"},   {0x34, 0x32, false, REC_LINZ, "GetLinzInfo"},
    {0x35, 0x33, true, REC_EDGE, "SetEdgeInfo"},   {0x36, 0x33, false, REC_EDGE, "GetEdgeInfo"},
    {0x37, 0x34, true, REC_CLICK, "SetClickInfo"}, {0x38, 0x34, false, REC_CLICK, "GetClickInfo"},
    {0x39, 0x35, true, REC_HOLD, "SetHoldInfo"},   {0x3B, 0x35, false, REC_HOLD, "GetHoldInfo"},
    {0x3C, 0x36, false, REC_FORMAT, "GetBranchInfo"}, {0x3D, 0x36, true, REC_FORMAT, "SetBranchInfo"},
    {0x3F, 0x37, false, REC_RECT, "GetRectInfo"},  {0x40, 0x37, true, REC_RECT, "SetRectInfo"},
    {0x44, 0x3C, true, REC_MOUSE, "SetMouseMode"}, {0x45, 0x3C, false, REC_MOUSE, "GetMouseMode"},
    {0x47, 0x3E, true, REC_BEEP, "SetBeepInfo"},   {0x48, 0x3E, false, REC_BEEP, "GetBeepInfo"},
};

enum {
    SUB_SYNC = 0x43,
    SUB_SYNC_REPLY = 0x3B,
    SUB_SCREEN_NO = 0x46,
    SUB_SCREEN_NO_REPLY = 0x3D
};

const tagCalInfo kIdentityCorners = {102, 102, 1945, 102, 102, 1945, 1945, 1945};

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
    if (EepromChecksum(m_Eeprom) != m_Eeprom[EEPROM_CHECKSUM_ADDRESS])
        return 0;
    m_CalInfo = WordsToCorners(&m_Eeprom[0]);
    m_LinzInfo.m_Corner = WordsToCorners(&m_Eeprom[33]);
    // Word 8 + 5 * row + column holds the pair of residual-table entry
    // column * 5 + row: dx in the low byte, dy in the high byte.
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            uint16_t w = m_Eeprom[8 + 5 * row + column];
            tagLinzDelta& d = m_LinzInfo.m_Delta[column * 5 + row];
            d.m_dx = static_cast<int8_t>(w & 0xFF);
            d.m_dy = static_cast<int8_t>(w >> 8);
        }
    }
    return 1;
}

int CSimController::Handle(uint8_t cmd, uint8_t sub, const uint8_t* payload, int payloadLen, SimAnswer& answer,
                           std::string& note)
{
    answer = SimAnswer();
    note.clear();
    char text[96];

    if (cmd == SIM_CMD_EEPROM_READ || cmd == SIM_CMD_EEPROM_WRITE) {
        if (sub >= EEPROM_WORDS) {
            std::snprintf(text, sizeof text, "EEPROM address %u lies beyond the 64-word image", sub);
            note = text;
            return 0;
        }
        if (cmd == SIM_CMD_EEPROM_READ) {
            const uint8_t word[2] = {static_cast<uint8_t>(m_Eeprom[sub] & 0xFF),
                                     static_cast<uint8_t>(m_Eeprom[sub] >> 8)};
            MakePacket(answer, SIM_CMD_EEPROM_READ, sub, word, 2);
            answer.m_IsGet = true;
            return 1;
        }
        if (payloadLen < 2) {
            note = "EEPROM write without its two value bytes";
            return 0;
        }
        const uint16_t old = m_Eeprom[sub];
        m_Eeprom[sub] = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
        if (m_OnEepromWrite && !m_OnEepromWrite(m_OnEepromWriteUser, m_Eeprom)) {
            m_Eeprom[sub] = old;
            note = "EEPROM image could not be saved";
            return 0;
        }
        MakePacket(answer, SIM_CMD_EEPROM_WRITTEN, sub, nullptr, 0);
        return 1;
    }

    if (cmd != SIM_CMD_CONTROL) {
        std::snprintf(text, sizeof text, "unknown request CMD %02X SUB %02X", cmd, sub);
        note = text;
        return 0;
    }

    if (sub == SUB_SYNC) {
        ++m_SyncCount;
        LoadCalibrationFromEeprom();
        MakePacket(answer, SIM_CMD_CONTROL, SUB_SYNC_REPLY, nullptr, 0);
        return 1;
    }
    if (sub == SUB_SCREEN_NO) {
        MakePacket(answer, SIM_CMD_CONTROL, SUB_SCREEN_NO_REPLY, &m_ScreenNo, 1);
        answer.m_IsGet = true;
        return 1;
    }

    for (const RecordRequest& r : kRecordRequests) {
        if (r.m_Sub != sub)
            continue;
        void* record = nullptr;
        int size = 0;
        switch (r.m_Record) {
        case REC_CAL: record = &m_CalInfo; size = sizeof m_CalInfo; break;
        case REC_LINZ: record = &m_LinzInfo; size = sizeof m_LinzInfo; break;
        case REC_EDGE: record = &m_EdgeInfo; size = sizeof m_EdgeInfo; break;
        case REC_CLICK: record = &m_ClickInfo; size = sizeof m_ClickInfo; break;
        case REC_HOLD: record = &m_HoldInfo; size = sizeof m_HoldInfo; break;
        case REC_FORMAT: record = &m_ReportFormat; size = sizeof m_ReportFormat; break;
        case REC_RECT: record = &m_RectInfo; size = sizeof m_RectInfo; break;
        case REC_MOUSE: record = &m_MouseMode; size = sizeof m_MouseMode; break;
        case REC_BEEP: record = &m_BeepInfo; size = sizeof m_BeepInfo; break;
        }
        if (r.m_IsSet) {
            if (payloadLen < size) {
                std::snprintf(text, sizeof text, "%s with %d payload bytes, its record has %d", r.m_Name,
                              payloadLen, size);
                note = text;
                return 0;
            }
            // Records travel as their memory image, little-endian like this host.
            std::memcpy(record, payload, size);
            MakePacket(answer, SIM_CMD_CONTROL, r.m_ReplySub, nullptr, 0);
        } else {
            MakePacket(answer, SIM_CMD_CONTROL, r.m_ReplySub, record, size);
            answer.m_IsGet = true;
        }
        return 1;
    }

    std::snprintf(text, sizeof text, "unknown request CMD %02X SUB %02X", cmd, sub);
    note = text;
    return 0;
}
