// Feeds arbitrary bytes, split into arbitrary reads, to the packet parser and
// checks what reaches the hooks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "port/port.h"

namespace {

// State handed to the hooks as their user data: the command hooks use port to check where their
// data lives, getRequest's user data is get, which pairs record with its 24-byte size, and
// eepromRequest's user data is word.
struct Sink {
    CPort* port;
    unsigned short word = 0;
    unsigned char record[24];
    tagGetContext get = {24, record};
    tagRequestContext getRequest;
    tagRequestContext eepromRequest;
};

// Traps rather than asserts, so a broken rule stops the fuzzer as a crash whatever the build's
// assertion settings.
void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

int OnPoint(void*, unsigned long wParam, unsigned long lParam)
{
    // The status byte must lie in 0x80-0xFF, and lParam may have no bit of 0xC000C000 set, so each
    // 16-bit half fits in 14 bits; the upper bound matters where unsigned long is 64 bits.
    Check(wParam >= 0x80 && wParam <= 0xFF);
    Check((lParam & 0xC000C000ul) == 0 && lParam <= 0xFFFFFFFFul);
    return 0;
}

int OnCmd(void* user, unsigned long len, void* data)
{
    Sink* s = static_cast<Sink*>(user);
    // Registered for CMD 0x00 and 0x43: the length must be 1 to PACKET_MAX_LEN and the data must
    // be the port's own packet buffer.
    Check(len >= 1 && len <= PACKET_MAX_LEN);
    Check(data == s->port->m_PacketBuf);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    CPort port;
    Sink sink;
    sink.port = &port;
    // Both requests start incomplete before they are registered.
    for (auto* req : {&sink.getRequest, &sink.eepromRequest}) {
        req->m_Spare = 0;
        req->m_Complete.store(0);
    }
    sink.getRequest.m_UserData = &sink.get;
    sink.getRequest.m_Handler = GenericGetCallback;
    sink.eepromRequest.m_UserData = &sink.word;
    sink.eepromRequest.m_Handler = GetEEPROMCallback;

    port.RegisterHookCmd(&sink, OnPoint);
    port.RegisterHookCmd(&sink, 0x00, OnCmd);
    port.RegisterHookCmd(&sink, 0x43, OnCmd);
    port.RegisterHookCmd(&sink.getRequest, 0x00, 0x37, GetHardwareCallback);
    // The EEPROM request waits on an address drawn from the input, so any SUB, bit 7 set or not,
    // can be matched.
    port.RegisterHookCmd(&sink.eepromRequest, 0x43, input.ConsumeIntegral<uint8_t>(), GetHardwareCallback);

    while (input.remaining_bytes() > 0) {
        // Pieces of 0 to 64 bytes, empty reads included, so a packet can be split across any
        // number of calls.
        std::vector<uint8_t> piece = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 64));
        port.ParseInputAndDispatch(reinterpret_cast<char*>(piece.data()), static_cast<int>(piece.size()));
        // After every piece: never a point and a command at once, index and length within the
        // buffer, and the index below the length once a command's length is known.
        Check(!(port.m_PointInProgress && port.m_CmdInProgress));
        Check(port.m_PacketIndex >= 0 && port.m_PacketIndex < PACKET_BUF_SIZE);
        Check(port.m_PacketLen >= 0 && port.m_PacketLen <= PACKET_MAX_LEN);
        if (port.m_CmdInProgress && port.m_PacketLen > 0)
            Check(port.m_PacketIndex < port.m_PacketLen);
        if (port.m_PointInProgress)
            Check(port.m_PacketIndex >= 1 && port.m_PacketIndex < 5);
    }
    return 0;
}
