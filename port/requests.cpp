// The controller's requests: each one command packet 0x0A, LEN, CMD, SUB,
// payload, awaited reply by CMD and SUB, 150 ticks per try.
#include "port.h"

#include <cstring>
#include <new>

#include "debug.h"

// Sends CMD 0x00, SUB sub and the record, then waits for a reply matched on CMD 0x00 and replySub.
// The packet's size varies with the record, so it is built on the heap and freed after the wait. A
// failed allocation sends nothing and returns 0.
int CPort::SetRequest(unsigned char sub, unsigned char replySub, const void* record, int size)
{
    unsigned char* buf = new (std::nothrow) unsigned char[static_cast<size_t>(4 + size)];
    if (buf == nullptr)
        return 0;  // nothing sent
    buf[0] = PACKET_HEAD;
    // LEN counts CMD, SUB and payload: a 12-byte record gives LEN 14 and a 16-byte packet. LEN is
    // one byte, so size must stay below 254.
    buf[1] = static_cast<unsigned char>(2 + size);
    buf[2] = 0x00;
    buf[3] = sub;
    std::memcpy(buf + 4, record, static_cast<size_t>(size));
    int result = GetHardwareInfo(buf, 4 + size, 0x00, replySub, nullptr, GenericSetCallback, REQUEST_TICKS);
    delete[] buf;
    return result;
}

// Sends no payload (LEN 2). GenericGetCallback counts a reply as answered even when it lacks size
// bytes, so a result of 1 alone does not prove that record was filled.
int CPort::GetRequest(unsigned char sub, unsigned char replySub, void* record, int size)
{
    unsigned char buf[4] = {PACKET_HEAD, 0x02, 0x00, sub};
    tagGetContext ctx;
    ctx.m_Size = size;
    ctx.m_Dest = record;
    return GetHardwareInfo(buf, 4, 0x00, replySub, &ctx, GenericGetCallback, REQUEST_TICKS);
}

// Set and get of one record use different request SUBs but await the same reply SUB, here 0x31 for
// both.
int CPort::SetCalInfo(tagCalInfo* info)
{
    return SetRequest(0x31, 0x31, info, sizeof(tagCalInfo));
}

int CPort::GetCalInfo(tagCalInfo* info)
{
    return GetRequest(0x32, 0x31, info, sizeof(tagCalInfo));
}

int CPort::SetLinzInfo(tagLinzInfo* info)
{
    return SetRequest(0x33, 0x32, info, sizeof(tagLinzInfo));
}

int CPort::GetLinzInfo(tagLinzInfo* info)
{
    return GetRequest(0x34, 0x32, info, sizeof(tagLinzInfo));
}

int CPort::SetEdgeInfo(tagEdgeInfo* info)
{
    return SetRequest(0x35, 0x33, info, sizeof(tagEdgeInfo));
}

int CPort::GetEdgeInfo(tagEdgeInfo* info)
{
    return GetRequest(0x36, 0x33, info, sizeof(tagEdgeInfo));
}

int CPort::SetClickInfo(tagRightClick* info)
{
    return SetRequest(0x37, 0x34, info, sizeof(tagRightClick));
}

int CPort::GetClickInfo(tagRightClick* info)
{
    return GetRequest(0x38, 0x34, info, sizeof(tagRightClick));
}

int CPort::SetHoldInfo(tagHoldInfo* info)
{
    return SetRequest(0x39, 0x35, info, sizeof(tagHoldInfo));
}

int CPort::GetHoldInfo(tagHoldInfo* info)
{
    return GetRequest(0x3B, 0x35, info, sizeof(tagHoldInfo));
}

// The four bytes are read little-endian on any host: 03 00 00 80 gives 0x80000003. Only an
// answered request writes *format; on failure the debug line prints the caller's own value.
int CPort::GetBranchInfo(uint32_t* format)
{
    unsigned char wire[4] = {0, 0, 0, 0};
    std::memcpy(wire, format, sizeof(wire));
    int result = GetRequest(0x3C, 0x36, wire, sizeof(wire));
    // Always 32 bits, little-endian on the wire.
    if (result)
        *format = static_cast<uint32_t>(wire[0]) | static_cast<uint32_t>(wire[1]) << 8 |
                  static_cast<uint32_t>(wire[2]) << 16 | static_cast<uint32_t>(wire[3]) << 24;
    DBG_PRINTF(DBG_PARSE, "CPort::GetBranchInfo: %d 0x%08x\n", result, static_cast<unsigned>(*format));
    return result;
}

int CPort::SetBranchInfo(uint32_t* format)
{
    uint32_t value = *format;
    // Low byte first by shifts, so 0x80000003 goes out as 03 00 00 80.
    unsigned char wire[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                             static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    DBG_PRINTF(DBG_PARSE, "CPort::SetBranchInfo: 0x%08x\n", static_cast<unsigned>(value));
    return SetRequest(0x3D, 0x36, wire, sizeof(wire));
}

int CPort::GetRectInfo(tagrectinfo* info)
{
    return GetRequest(0x3F, 0x37, info, sizeof(tagrectinfo));
}

int CPort::SetRectInfo(tagrectinfo* info)
{
    return SetRequest(0x40, 0x37, info, sizeof(tagrectinfo));
}

int CPort::SyncModuleData()
{
    unsigned char buf[4] = {PACKET_HEAD, 0x02, 0x00, 0x43};
    DBG_PRINTF(DBG_PARSE, "CPort::SyncModuleData\n");
    return GetHardwareInfo(buf, 4, 0x00, 0x3B, nullptr, GenericSetCallback, REQUEST_TICKS);
}

int CPort::SetMouseMode(tagMouseMode* mode)
{
    DBG_PRINTF(DBG_SETUP, "CPort::SetMouseMode\n");
    return SetRequest(0x44, 0x3C, mode, sizeof(tagMouseMode));
}

int CPort::GetMouseMode(tagMouseMode* mode)
{
    DBG_PRINTF(DBG_SETUP, "CPort::GetMouseMode\n");
    return GetRequest(0x45, 0x3C, mode, sizeof(tagMouseMode));
}

int CPort::GetScreenNo()
{
    unsigned char screen = 0;
    int result = GetRequest(0x46, 0x3D, &screen, 1);
    if (result)
        DBG_PRINTF(DBG_PARSE, "CPort::GetScreenNo: %u\n", screen);
    // Returns the screen byte, not the result, so an unanswered request reads as screen 0.
    return screen;
}

int CPort::SetBeepInfo(tagBeepInfo* info)
{
    DBG_PRINTF(DBG_SETUP, "CPort::SetBeepInfo\n");
    return SetRequest(0x47, 0x3E, info, sizeof(tagBeepInfo));
}

int CPort::GetBeepInfo(tagBeepInfo* info)
{
    DBG_PRINTF(DBG_SETUP, "CPort::GetBeepInfo\n");
    return GetRequest(0x48, 0x3E, info, sizeof(tagBeepInfo));
}

int CPort::SetEEPROM(unsigned char address, unsigned short value)
{
    // LEN 4 counts CMD, SUB and the word; 26 zero bytes follow in the same
    // write, 32 in all.
    unsigned char buf[32];
    std::memset(buf, 0, sizeof(buf));
    buf[0] = PACKET_HEAD;
    buf[1] = 0x04;
    // The address travels as SUB, and the word goes low byte first: 0x1234 goes out as 34 12. The
    // reply is matched on CMD 0x58, not 0x42, and on SUB equal to the address.
    buf[2] = 0x42;
    buf[3] = address;
    buf[4] = static_cast<unsigned char>(value & 0xFF);
    buf[5] = static_cast<unsigned char>(value >> 8);
    return GetHardwareInfo(buf, sizeof(buf), 0x58, address, nullptr, SetEEPROMCallback, REQUEST_TICKS);
}

int CPort::GetEEPROM(unsigned char address, unsigned short* value)
{
    unsigned char buf[4] = {PACKET_HEAD, 0x02, 0x43, address};
    unsigned short word = 0;
    // A reply with LEN below 4 is not an answer, so it does not end the wait. *value is written
    // only on success.
    int result = GetHardwareInfo(buf, 4, 0x43, address, &word, GetEEPROMCallback, REQUEST_TICKS);
    if (!result)
        return 0;
    *value = word;
    DBG_PRINTF(DBG_REQUEST, "CPort::GetEEPROM: [%u] = 0x%04x\n", address, word);
    return 1;
}
