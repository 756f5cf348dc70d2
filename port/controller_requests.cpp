// The controller's requests: each one command packet 0x0A, LEN, CMD, SUB,
// payload, built from its row of the protocol table, awaited reply by CMD and
// SUB, 150 ticks per try.
#include "port/port.h"

#include <cstring>
#include <new>

#include "port/debug.h"

namespace {

// 0x0A, LEN, CMD, SUB of a request that carries payload bytes after SUB.
void PutHeader(unsigned char* buf, const ProtocolRow& row, int payload, unsigned char address = 0)
{
    buf[0] = PACKET_HEAD;
    // LEN counts CMD and SUB plus the payload bytes, so a request carrying a 6-byte record gets
    // LEN 8 and one carrying nothing gets LEN 2; the address reaches the packet only through the
    // SUB that ProtocolRequestSub makes of it.
    buf[1] = static_cast<unsigned char>(2 + payload);
    buf[2] = row.m_Cmd;
    buf[3] = ProtocolRequestSub(row, address);
}

}  // namespace

// Sends the header followed by exactly m_RecordSize bytes copied from record, so record must hold
// at least that many bytes of the row's record. When the buffer cannot be allocated the result is
// 0 and nothing goes out; otherwise the result is GetHardwareInfo's, and the buffer is freed in
// both cases.
int CPort::SetRequest(ProtocolOp op, const void* record)
{
    const ProtocolRow& row = ProtocolRowFor(op);
    const int size = row.m_RecordSize;
    unsigned char* buf = new (std::nothrow) unsigned char[static_cast<size_t>(PROTO_HEADER_BYTES + size)];
    if (buf == nullptr)
        return 0;  // nothing sent
    PutHeader(buf, row, size);
    std::memcpy(buf + PROTO_HEADER_BYTES, record, static_cast<size_t>(size));
    int result = GetHardwareInfo(buf, PROTO_HEADER_BYTES + size, row.m_ReplyCmd, ProtocolReplySub(row), nullptr,
                                 GenericSetCallback, REQUEST_TICKS);
    delete[] buf;
    return result;
}

// Sends only the four header bytes (LEN 2) and passes the destination and its size in ctx, for
// GenericGetCallback to fill from the reply that matches the row's reply CMD and SUB.
int CPort::GetRequest(ProtocolOp op, void* record)
{
    const ProtocolRow& row = ProtocolRowFor(op);
    unsigned char buf[PROTO_HEADER_BYTES];
    PutHeader(buf, row, 0);
    tagGetContext ctx;
    ctx.m_Size = row.m_RecordSize;
    ctx.m_Dest = record;
    return GetHardwareInfo(buf, PROTO_HEADER_BYTES, row.m_ReplyCmd, ProtocolReplySub(row), &ctx, GenericGetCallback,
                           REQUEST_TICKS);
}

int CPort::SetCalInfo(tagCalInfo* info)
{
    return SetRequest(OP_SET_CAL_INFO, info);
}

int CPort::GetCalInfo(tagCalInfo* info)
{
    return GetRequest(OP_GET_CAL_INFO, info);
}

int CPort::SetLinzInfo(tagLinzInfo* info)
{
    return SetRequest(OP_SET_LINZ_INFO, info);
}

int CPort::GetLinzInfo(tagLinzInfo* info)
{
    return GetRequest(OP_GET_LINZ_INFO, info);
}

int CPort::SetEdgeInfo(tagEdgeInfo* info)
{
    return SetRequest(OP_SET_EDGE_INFO, info);
}

int CPort::GetEdgeInfo(tagEdgeInfo* info)
{
    return GetRequest(OP_GET_EDGE_INFO, info);
}

int CPort::SetClickInfo(tagRightClick* info)
{
    return SetRequest(OP_SET_CLICK_INFO, info);
}

int CPort::GetClickInfo(tagRightClick* info)
{
    return GetRequest(OP_GET_CLICK_INFO, info);
}

int CPort::SetHoldInfo(tagHoldInfo* info)
{
    return SetRequest(OP_SET_HOLD_INFO, info);
}

int CPort::GetHoldInfo(tagHoldInfo* info)
{
    return GetRequest(OP_GET_HOLD_INFO, info);
}

// The wire buffer starts as a copy of *format. The value is rebuilt from the reply bytes only when
// the request was answered, so on failure *format keeps what the caller passed in.
int CPort::GetBranchInfo(uint32_t* format)
{
    unsigned char wire[4] = {0, 0, 0, 0};
    std::memcpy(wire, format, sizeof(wire));
    int result = GetRequest(OP_GET_BRANCH_INFO, wire);
    // Always 32 bits, little-endian on the wire.
    if (result)
        *format = static_cast<uint32_t>(wire[0]) | static_cast<uint32_t>(wire[1]) << 8 |
                  static_cast<uint32_t>(wire[2]) << 16 | static_cast<uint32_t>(wire[3]) << 24;
    DBG_PRINTF(DBG_PARSE, "CPort::GetBranchInfo: %d 0x%08x\n", result, static_cast<unsigned>(*format));
    return result;
}

// The value goes out low byte first: 0x12345678 becomes 78 56 34 12. This is the mirror of
// GetBranchInfo, so a value that is set and then read back compares equal.
int CPort::SetBranchInfo(uint32_t* format)
{
    uint32_t value = *format;
    unsigned char wire[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                             static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    DBG_PRINTF(DBG_PARSE, "CPort::SetBranchInfo: 0x%08x\n", static_cast<unsigned>(value));
    return SetRequest(OP_SET_BRANCH_INFO, wire);
}

int CPort::GetRectInfo(tagrectinfo* info)
{
    return GetRequest(OP_GET_RECT_INFO, info);
}

int CPort::SetRectInfo(tagrectinfo* info)
{
    return SetRequest(OP_SET_RECT_INFO, info);
}

// A header-only packet. It is awaited like a set request: GenericSetCallback, no reply record, and
// the same REQUEST_TICKS per try.
int CPort::SyncModuleData()
{
    const ProtocolRow& row = ProtocolRowFor(OP_SYNC_MODULE_DATA);
    unsigned char buf[PROTO_HEADER_BYTES];
    PutHeader(buf, row, 0);
    DBG_PRINTF(DBG_PARSE, "CPort::SyncModuleData\n");
    return GetHardwareInfo(buf, PROTO_HEADER_BYTES, row.m_ReplyCmd, ProtocolReplySub(row), nullptr,
                           GenericSetCallback, REQUEST_TICKS);
}

int CPort::SetMouseMode(tagMouseMode* mode)
{
    DBG_PRINTF(DBG_SETUP, "CPort::SetMouseMode\n");
    return SetRequest(OP_SET_MOUSE_MODE, mode);
}

int CPort::GetMouseMode(tagMouseMode* mode)
{
    DBG_PRINTF(DBG_SETUP, "CPort::GetMouseMode\n");
    return GetRequest(OP_GET_MOUSE_MODE, mode);
}

// Returns the byte that was read, and 0 when the request went unanswered, because screen starts at
// 0 and is returned in either case.
int CPort::GetScreenNo()
{
    unsigned char screen = 0;
    int result = GetRequest(OP_GET_SCREEN_NO, &screen);
    if (result)
        DBG_PRINTF(DBG_PARSE, "CPort::GetScreenNo: %u\n", screen);
    return screen;
}

int CPort::SetBeepInfo(tagBeepInfo* info)
{
    DBG_PRINTF(DBG_SETUP, "CPort::SetBeepInfo\n");
    return SetRequest(OP_SET_BEEP_INFO, info);
}

int CPort::GetBeepInfo(tagBeepInfo* info)
{
    DBG_PRINTF(DBG_SETUP, "CPort::GetBeepInfo\n");
    return GetRequest(OP_GET_BEEP_INFO, info);
}

int CPort::SetEEPROM(unsigned char address, unsigned short value)
{
    // LEN 4 counts CMD, SUB and the word; 26 zero bytes follow in the same
    // write, 32 in all.
    const ProtocolRow& row = ProtocolRowFor(OP_SET_EEPROM);
    unsigned char buf[PROTO_EEPROM_WRITE_BYTES];
    std::memset(buf, 0, sizeof(buf));
    // The payload count given here is the row's record size, and it becomes the LEN byte.
    // Everything after the word stays zero from the memset.
    PutHeader(buf, row, row.m_RecordSize, address);
    // The word is stored low byte first: 0x1234 goes out as 34 12 in bytes 4 and 5.
    buf[4] = static_cast<unsigned char>(value & 0xFF);
    buf[5] = static_cast<unsigned char>(value >> 8);
    return GetHardwareInfo(buf, sizeof(buf), row.m_ReplyCmd, ProtocolReplySub(row, address), nullptr,
                           SetEEPROMCallback, REQUEST_TICKS);
}

// The reply is read into a local word, and *value is written only on success, so a caller's buffer
// (such as the zeroed EEPROM image) keeps its old content for an unanswered address.
int CPort::GetEEPROM(unsigned char address, unsigned short* value)
{
    const ProtocolRow& row = ProtocolRowFor(OP_GET_EEPROM);
    unsigned char buf[PROTO_HEADER_BYTES];
    PutHeader(buf, row, 0, address);
    unsigned short word = 0;
    int result = GetHardwareInfo(buf, PROTO_HEADER_BYTES, row.m_ReplyCmd, ProtocolReplySub(row, address), &word,
                                 GetEEPROMCallback, REQUEST_TICKS);
    if (!result)
        return 0;
    *value = word;
    DBG_PRINTF(DBG_REQUEST, "CPort::GetEEPROM: [%u] = 0x%04x\n", address, word);
    return 1;
}
