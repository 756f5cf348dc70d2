// The request engine: one blocking exchange with the controller. The reply is
// recognised by its CMD and SUB bytes alone and handed over by the receive
// thread through a temporary hook; the requesting thread polls in 30 ms ticks.
#include "port/port.h"

#include <cstring>
#include <sys/select.h>

#include "port/debug.h"

namespace {

std::atomic<RequestBetweenTriesHook> g_BetweenTries{nullptr};

}  // namespace

extern "C" {

void SetRequestBetweenTriesHook(RequestBetweenTriesHook hook)
{
    g_BetweenTries.store(hook, std::memory_order_release);
}

int BusyWaitResponse(std::atomic<unsigned short>* flag, int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        struct timeval tv;
        tv.tv_sec = 0;
        tv.tv_usec = REQUEST_TICK_US;
        select(0, nullptr, nullptr, nullptr, &tv);
        // Read only after the sleep: a request costs at least one tick.
        if (flag->load(std::memory_order_acquire) != 0)
            return 1;
    }
    return 0;
}

int GetHardwareCallback(void* context, unsigned long len, void* data)
{
    tagRequestContext* ctx = static_cast<tagRequestContext*>(context);
    DBG_PRINTF(DBG_REQUEST, "GetHardwareCallback: len %lu\n", len);
    if (ctx == nullptr || ctx->m_Handler == nullptr)
        return 0;
    unsigned short result = ctx->m_Handler(ctx->m_UserData, len, data);
    // A reply that does not answer (an EEPROM reply without its word) leaves
    // the flag alone: when an earlier reply has already answered the request,
    // a second, empty one right behind it must not take that answer back.
    // Release: the requester that sees the flag also sees what the handler copied.
    if (result != 0)
        ctx->m_Complete.store(result, std::memory_order_release);
    return result;
}

unsigned short GenericSetCallback(void*, unsigned long len, void*)
{
    DBG_PRINTF(DBG_REQUEST, "GenericSetCallback: len %lu\n", len);
    return 1;
}

unsigned short SetEEPROMCallback(void*, unsigned long, void*)
{
    return 1;
}

unsigned short GenericGetCallback(void* userData, unsigned long len, void* data)
{
    tagGetContext* ctx = static_cast<tagGetContext*>(userData);
    DBG_PRINTF(DBG_REQUEST, "GenericGetCallback: len %lu\n", len);
    if (ctx != nullptr && ctx->m_Size >= 0 && ctx->m_Dest != nullptr &&
        len >= static_cast<unsigned long>(ctx->m_Size) + 2)
        std::memcpy(ctx->m_Dest, static_cast<unsigned char*>(data) + 2, static_cast<size_t>(ctx->m_Size));
    // A reply too short for the record still answers the request.
    return 1;
}

unsigned short GetEEPROMCallback(void* userData, unsigned long len, void* data)
{
    DBG_PRINTF(DBG_REQUEST, "GetEEPROMCallback: len %lu\n", len);
    // Without its two word bytes the reply says nothing; what follows SUB in
    // the assembly buffer would be left over from an earlier packet.
    if (len < 4)
        return 0;
    if (userData != nullptr) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        *static_cast<unsigned short*>(userData) = static_cast<unsigned short>(bytes[2] | (bytes[3] << 8));
    }
    return 1;
}

unsigned short GetDeviceNameCallback(void* userData, unsigned long len, void* data)
{
    tagGetContext* ctx = static_cast<tagGetContext*>(userData);
    if (ctx == nullptr || ctx->m_Dest == nullptr || ctx->m_Size <= 0)
        return 1;
    const char* payload = static_cast<const char*>(data) + 2;
    size_t avail = len >= 2 ? len - 2 : 0;
    size_t n = strnlen(payload, avail);
    if (n > static_cast<size_t>(ctx->m_Size) - 1)
        n = static_cast<size_t>(ctx->m_Size) - 1;
    char* dest = static_cast<char*>(ctx->m_Dest);
    std::memcpy(dest, payload, n);
    dest[n] = '\0';
    return 1;
}

}  // extern "C"

int CPort::GetHardwareInfo(unsigned char* request, int count, unsigned char cmd, unsigned char sub,
                           void* userData, ReplyHandler handler, int ticks)
{
    m_LastRequestTriesSent = 0;
    if (Running.load(std::memory_order_acquire) == 0) {
        DBG_PRINTF(DBG_REQUEST, "CPort::GetHardwareInfo: receive thread not running\n");
        return 0;
    }
    if (!m_Liveness.MaySend()) {
        // Nobody reads the ring: three more tries would only hold the
        // caller (and a grabbed screen) for 13.5 s each.
        DBG_PRINTF(DBG_REQUEST, "CPort::GetHardwareInfo: daemon gone, cmd 0x%02x sub 0x%02x not sent\n", cmd, sub);
        return 0;
    }
    tagRequestContext ctx;
    ctx.m_Spare = 0;
    ctx.m_Complete.store(0, std::memory_order_relaxed);
    ctx.m_UserData = userData;
    ctx.m_Handler = handler;
    DBG_PRINTF(DBG_REQUEST, "CPort::GetHardwareInfo: cmd 0x%02x sub 0x%02x Running %d StopPending %d Terminated %d\n",
               cmd, sub, Running.load(), StopPending.load(), Terminated.load());

    // In place before the first write, so that an immediate reply is not missed.
    CHook* hook = RegisterHookCmd(&ctx, cmd, sub, GetHardwareCallback);
    if (hook == nullptr)
        return 0;

    CDaemonLiveness::RequestMark before;
    long writtenTotal = 0;
    for (int attempt = 0; attempt < REQUEST_TRIES; ++attempt) {
        // Write takes the request whole or not at all. A try whose request
        // found no room waits like one whose reply never came: the daemon
        // may drain the ring meanwhile, and an answer to an earlier try
        // still answers the request.
        AcquireLock();
        if (attempt == 0)
            m_Liveness.RequestBegins(before);
        int written = Write(request, count);
        ReleaseLock();
        if (written > 0)
            writtenTotal += written;
        if (written == count)
            ++m_LastRequestTriesSent;
        if (written != count)
            DBG_PRINTF(DBG_REQUEST, "CPort::GetHardwareInfo: try %d not written\n", attempt + 1);
        BusyWaitResponse(&ctx.m_Complete, ticks);
        // Looked at once more whatever the wait says: an answer may have come
        // after its last look. The flag only ever goes from 0 to an answer and
        // is never cleared between tries, lest such an answer be wiped.
        if (ctx.m_Complete.load(std::memory_order_acquire) != 0)
            break;
        if (RequestBetweenTriesHook hook = g_BetweenTries.load(std::memory_order_acquire))
            hook(&ctx.m_Complete);
    }

    // Once this returns no handler of this request runs or can start, so the
    // context on this stack may go.
    UnRegisterHookCmd(hook);
    int result = ctx.m_Complete.load(std::memory_order_acquire);
    m_Liveness.RequestEnds(before, result != 0, writtenTotal);
    DBG_PRINTF(DBG_REQUEST, "CPort::GetHardwareInfo: result %d Running %d StopPending %d Terminated %d\n",
               result, Running.load(), StopPending.load(), Terminated.load());
    return result;
}
