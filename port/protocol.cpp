/*
 * Checks at compile time that each kProtocol row sits at the index of its ProtocolOp and states
 * its record's real byte size. It also finds the row a request's CMD and SUB bytes belong to.
 */
#include "port/protocol.h"

#include "port/records.h"

namespace {

constexpr bool RowsInOperationOrder()
{
    // ProtocolRowFor indexes kProtocol directly, so row k must carry op k.
    for (int i = 0; i < OP_COUNT; ++i)
        if (kProtocol[i].m_Op != i)
            return false;
    return true;
}
static_assert(RowsInOperationOrder(), "kProtocol is indexed by ProtocolOp");

// The record sizes of the table are those of the records the port copies.
constexpr bool SizesMatchTheRecords()
{
    for (const ProtocolRow& row : kProtocol) {
        // Stays -1 for a record kind the switch does not list, which fails the assert.
        int size = -1;
        switch (row.m_Record) {
        case PROTO_REC_NONE: size = 0; break;
        case PROTO_REC_CAL: size = sizeof(tagCalInfo); break;
        case PROTO_REC_LINZ: size = sizeof(tagLinzInfo); break;
        case PROTO_REC_EDGE: size = sizeof(tagEdgeInfo); break;
        case PROTO_REC_CLICK: size = sizeof(tagRightClick); break;
        case PROTO_REC_HOLD: size = sizeof(tagHoldInfo); break;
        case PROTO_REC_FORMAT: size = sizeof(uint32_t); break;
        case PROTO_REC_RECT: size = sizeof(tagrectinfo); break;
        case PROTO_REC_MOUSE: size = sizeof(tagMouseMode); break;
        case PROTO_REC_SCREEN: size = sizeof(uint8_t); break;
        case PROTO_REC_BEEP: size = sizeof(tagBeepInfo); break;
        case PROTO_REC_EEPROM_WORD: size = sizeof(uint16_t); break;
        }
        if (size != row.m_RecordSize)
            return false;
    }
    return true;
}
static_assert(SizesMatchTheRecords(), "a row's record size differs from its record");

}  // namespace

const ProtocolRow* FindProtocolRequest(uint8_t cmd, uint8_t sub)
{
    for (const ProtocolRow& row : kProtocol) {
        // EEPROM rows match any SUB, since their SUB is the address. The first match in table
        // order wins: CMD 0x42 SUB 0x10 gives SetEEPROM, and CMD 0x00 SUB 0x3F gives GetRectInfo.
        if (row.m_Cmd == cmd && (row.m_SubIsAddress || row.m_Sub == sub))
            return &row;
    }
    // Null for a pair no row carries, such as CMD 0x00 SUB 0x3E.
    return nullptr;
}
