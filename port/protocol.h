// The controller's request table: for every request the CPort operation that
// makes it, its CMD and SUB bytes, the CMD and SUB of the reply that answers
// it and the size of the record it carries. The port builds its requests from
// these rows and the substitute daemon answers by them, so the bytes on the
// wire are written down once.
//
// A request is one command packet 0x0A, LEN, CMD, SUB, payload. Every request
// but the two EEPROM ones carries CMD 0x00; those carry the EEPROM address as
// SUB, and their reply carries it back as its SUB.
#ifndef PORT_PROTOCOL_H
#define PORT_PROTOCOL_H

#include <cstddef>
#include <cstdint>

// Command bytes.
enum : uint8_t {
    PROTO_CMD_CONTROL = 0x00,        // every request but the EEPROM ones, and their replies
    PROTO_CMD_EEPROM_WRITE = 0x42,
    PROTO_CMD_EEPROM_READ = 0x43,    // also the CMD of the read's reply
    PROTO_CMD_EEPROM_WRITTEN = 0x58  // the CMD of the write's reply
};

enum {
    // The EEPROM write is followed by zero bytes up to this many in one write.
    PROTO_EEPROM_WRITE_BYTES = 32,
    PROTO_HEADER_BYTES = 4           // 0x0A, LEN, CMD, SUB
};

// One per request, in the order of the table (the order of the request SUB).
enum ProtocolOp {
    OP_SET_CAL_INFO,
    OP_GET_CAL_INFO,
    OP_SET_LINZ_INFO,
    OP_GET_LINZ_INFO,
    OP_SET_EDGE_INFO,
    OP_GET_EDGE_INFO,
    OP_SET_CLICK_INFO,
    OP_GET_CLICK_INFO,
    OP_SET_HOLD_INFO,
    OP_GET_HOLD_INFO,
    OP_GET_BRANCH_INFO,
    OP_SET_BRANCH_INFO,
    OP_GET_RECT_INFO,
    OP_SET_RECT_INFO,
    OP_SYNC_MODULE_DATA,
    OP_SET_MOUSE_MODE,
    OP_GET_MOUSE_MODE,
    OP_GET_SCREEN_NO,
    OP_SET_BEEP_INFO,
    OP_GET_BEEP_INFO,
    OP_SET_EEPROM,
    OP_GET_EEPROM,
    OP_COUNT
};

// What a request does with its record.
enum ProtocolKind {
    PROTO_SET,     // the record follows SUB; the reply has no payload
    PROTO_GET,     // no payload; the reply carries the record
    PROTO_ACTION   // no payload either way (SyncModuleData)
};

// The controller setting a request concerns.
enum ProtocolRecord {
    PROTO_REC_NONE,
    PROTO_REC_CAL,          // tagCalInfo
    PROTO_REC_LINZ,         // tagLinzInfo
    PROTO_REC_EDGE,         // tagEdgeInfo
    PROTO_REC_CLICK,        // tagRightClick
    PROTO_REC_HOLD,         // tagHoldInfo
    PROTO_REC_FORMAT,       // the 32-bit report-format word
    PROTO_REC_RECT,         // tagrectinfo
    PROTO_REC_MOUSE,        // tagMouseMode
    PROTO_REC_SCREEN,       // the screen number, one byte
    PROTO_REC_BEEP,         // tagBeepInfo
    PROTO_REC_EEPROM_WORD   // one 16-bit EEPROM word, low byte first
};

struct ProtocolRow {
    ProtocolOp m_Op;
    const char* m_Name;     // the CPort operation
    uint8_t m_Cmd;
    uint8_t m_Sub;          // unused where m_SubIsAddress
    uint8_t m_ReplyCmd;
    uint8_t m_ReplySub;     // unused where m_SubIsAddress
    bool m_SubIsAddress;    // SUB and reply SUB are the EEPROM address
    ProtocolKind m_Kind;
    ProtocolRecord m_Record;
    int m_RecordSize;       // bytes of the record in the request (Set) or the reply (Get)
};

// clang-format off
//  operation             name              CMD                     SUB   reply CMD                 SUB   address kind          record                 size
inline constexpr ProtocolRow kProtocol[OP_COUNT] = {
    {OP_SET_CAL_INFO,     "SetCalInfo",     PROTO_CMD_CONTROL,      0x31, PROTO_CMD_CONTROL,        0x31, false, PROTO_SET,    PROTO_REC_CAL,         16},
    {OP_GET_CAL_INFO,     "GetCalInfo",     PROTO_CMD_CONTROL,      0x32, PROTO_CMD_CONTROL,        0x31, false, PROTO_GET,    PROTO_REC_CAL,         16},
    {OP_SET_LINZ_INFO,    "SetLinzInfo",    PROTO_CMD_CONTROL,      0x33, PROTO_CMD_CONTROL,        0x32, false, PROTO_SET,    PROTO_REC_LINZ,        116},
    {OP_GET_LINZ_INFO,    "GetLinzInfo",    PROTO_CMD_CONTROL,      0x34, PROTO_CMD_CONTROL,        0x32, false, PROTO_GET,    PROTO_REC_LINZ,        116},
    {OP_SET_EDGE_INFO,    "SetEdgeInfo",    PROTO_CMD_CONTROL,      0x35, PROTO_CMD_CONTROL,        0x33, false, PROTO_SET,    PROTO_REC_EDGE,        20},
    {OP_GET_EDGE_INFO,    "GetEdgeInfo",    PROTO_CMD_CONTROL,      0x36, PROTO_CMD_CONTROL,        0x33, false, PROTO_GET,    PROTO_REC_EDGE,        20},
    {OP_SET_CLICK_INFO,   "SetClickInfo",   PROTO_CMD_CONTROL,      0x37, PROTO_CMD_CONTROL,        0x34, false, PROTO_SET,    PROTO_REC_CLICK,       12},
    {OP_GET_CLICK_INFO,   "GetClickInfo",   PROTO_CMD_CONTROL,      0x38, PROTO_CMD_CONTROL,        0x34, false, PROTO_GET,    PROTO_REC_CLICK,       12},
    {OP_SET_HOLD_INFO,    "SetHoldInfo",    PROTO_CMD_CONTROL,      0x39, PROTO_CMD_CONTROL,        0x35, false, PROTO_SET,    PROTO_REC_HOLD,        8},
    {OP_GET_HOLD_INFO,    "GetHoldInfo",    PROTO_CMD_CONTROL,      0x3B, PROTO_CMD_CONTROL,        0x35, false, PROTO_GET,    PROTO_REC_HOLD,        8},
    {OP_GET_BRANCH_INFO,  "GetBranchInfo",  PROTO_CMD_CONTROL,      0x3C, PROTO_CMD_CONTROL,        0x36, false, PROTO_GET,    PROTO_REC_FORMAT,      4},
    {OP_SET_BRANCH_INFO,  "SetBranchInfo",  PROTO_CMD_CONTROL,      0x3D, PROTO_CMD_CONTROL,        0x36, false, PROTO_SET,    PROTO_REC_FORMAT,      4},
    {OP_GET_RECT_INFO,    "GetRectInfo",    PROTO_CMD_CONTROL,      0x3F, PROTO_CMD_CONTROL,        0x37, false, PROTO_GET,    PROTO_REC_RECT,        24},
    {OP_SET_RECT_INFO,    "SetRectInfo",    PROTO_CMD_CONTROL,      0x40, PROTO_CMD_CONTROL,        0x37, false, PROTO_SET,    PROTO_REC_RECT,        24},
    {OP_SYNC_MODULE_DATA, "SyncModuleData", PROTO_CMD_CONTROL,      0x43, PROTO_CMD_CONTROL,        0x3B, false, PROTO_ACTION, PROTO_REC_NONE,        0},
    {OP_SET_MOUSE_MODE,   "SetMouseMode",   PROTO_CMD_CONTROL,      0x44, PROTO_CMD_CONTROL,        0x3C, false, PROTO_SET,    PROTO_REC_MOUSE,       4},
    {OP_GET_MOUSE_MODE,   "GetMouseMode",   PROTO_CMD_CONTROL,      0x45, PROTO_CMD_CONTROL,        0x3C, false, PROTO_GET,    PROTO_REC_MOUSE,       4},
    {OP_GET_SCREEN_NO,    "GetScreenNo",    PROTO_CMD_CONTROL,      0x46, PROTO_CMD_CONTROL,        0x3D, false, PROTO_GET,    PROTO_REC_SCREEN,      1},
    {OP_SET_BEEP_INFO,    "SetBeepInfo",    PROTO_CMD_CONTROL,      0x47, PROTO_CMD_CONTROL,        0x3E, false, PROTO_SET,    PROTO_REC_BEEP,        12},
    {OP_GET_BEEP_INFO,    "GetBeepInfo",    PROTO_CMD_CONTROL,      0x48, PROTO_CMD_CONTROL,        0x3E, false, PROTO_GET,    PROTO_REC_BEEP,        12},
    {OP_SET_EEPROM,       "SetEEPROM",      PROTO_CMD_EEPROM_WRITE, 0x00, PROTO_CMD_EEPROM_WRITTEN, 0x00, true,  PROTO_SET,    PROTO_REC_EEPROM_WORD, 2},
    {OP_GET_EEPROM,       "GetEEPROM",      PROTO_CMD_EEPROM_READ,  0x00, PROTO_CMD_EEPROM_READ,    0x00, true,  PROTO_GET,    PROTO_REC_EEPROM_WORD, 2},
};
// clang-format on

// The row of an operation.
constexpr const ProtocolRow& ProtocolRowFor(ProtocolOp op)
{
    return kProtocol[op];
}

// The request SUB byte of a row; an EEPROM row's is the address.
constexpr uint8_t ProtocolRequestSub(const ProtocolRow& row, uint8_t address = 0)
{
    return row.m_SubIsAddress ? address : row.m_Sub;
}

// The SUB byte of the reply that answers a row's request.
constexpr uint8_t ProtocolReplySub(const ProtocolRow& row, uint8_t address = 0)
{
    return row.m_SubIsAddress ? address : row.m_ReplySub;
}

// The row whose request carries these CMD and SUB bytes, or null.
const ProtocolRow* FindProtocolRequest(uint8_t cmd, uint8_t sub);

#endif
