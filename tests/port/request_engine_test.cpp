// The request engine: hook before write, tries and ticks, reply matching,
// and the reply handlers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "tests/port/port_fixture.h"
#include "tests/support/wait_until.h"
#include "tests/support/write_log_port.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

unsigned char kSync[4] = {0x0A, 0x02, 0x00, 0x43};  // awaits 00 / 3B

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class RequestEngineOnPort : public RunningPortTest {};

TEST(RequestEngine, RefusesWithoutTheReceiveThread)
{
    InprocDaemon daemon;
    ASSERT_TRUE(daemon.ok());
    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    auto start = Clock::now();
    EXPECT_EQ(0, port.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 150));
    EXPECT_LT(Seconds(start), 1.0);
    EXPECT_EQ(1, IsFifoEmpty(port.m_pUser2DaemonFifo));
    EXPECT_EQ(nullptr, port.m_HookList.next);
}

TEST_F(RequestEngineOnPort, AnsweredRequestWritesOnceAndLeavesNoHook)
{
    EXPECT_EQ(1, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 150));
    EXPECT_EQ(1u, daemon.RequestCount());
    EXPECT_EQ(1, daemon.SyncCount());
    EXPECT_EQ(nullptr, port->m_HookList.next);
}

TEST_F(RequestEngineOnPort, RetriesRewriteTheSameBytes)
{
    daemon.IgnoreNext(2);
    EXPECT_EQ(1, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 5));
    std::vector<InprocDaemon::Request> requests = daemon.Requests();
    ASSERT_EQ(3u, requests.size());
    for (const auto& r : requests)
        EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x02, 0x00, 0x43}), r.raw);
    EXPECT_EQ(nullptr, port->m_HookList.next);
}

TEST_F(RequestEngineOnPort, UnansweredRequestTriesThreeTimes)
{
    daemon.SetMode(InprocDaemon::Silent);
    auto start = Clock::now();
    EXPECT_EQ(0, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 4));
    // Three tries of 4 ticks of 30 ms.
    EXPECT_GE(Seconds(start), 0.33);
    ASSERT_TRUE(daemon.WaitForRequests(3, 2000));
    EXPECT_EQ(3u, daemon.RequestCount());
    EXPECT_EQ(nullptr, port->m_HookList.next);
    daemon.SetMode(InprocDaemon::Answer);
}

TEST_F(RequestEngineOnPort, ZeroTicksWritesThreeTimesWithoutWaiting)
{
    daemon.SetMode(InprocDaemon::Silent);
    EXPECT_EQ(0, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 0));
    ASSERT_TRUE(daemon.WaitForRequests(3, 2000));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(3u, daemon.RequestCount());
    daemon.SetMode(InprocDaemon::Answer);
}

TEST_F(RequestEngineOnPort, OnlyTheAwaitedCmdAndSubAnswer)
{
    // Right CMD, wrong SUB.
    daemon.SetMode(InprocDaemon::WrongSub);
    EXPECT_EQ(0, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 3));
    // Right SUB, wrong CMD.
    daemon.SetMode(InprocDaemon::Answer);
    daemon.SetReplyFor(0x00, 0x43, CmdPacket(0x01, 0x3B));
    EXPECT_EQ(0, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 3));
    // The right pair, whatever LEN and payload.
    daemon.SetReplyFor(0x00, 0x43, CmdPacket(0x00, 0x3B, {1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(1, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 3));
}

// The stand-in holds the first write until the second has been written, so
// the reply to the first comes while the second try waits, however slowly
// the machine runs the tries.
TEST(RequestEngine, LateReplyToTheFirstWriteAnswersTheSecondTry)
{
    InprocDaemon daemon;
    ASSERT_TRUE(daemon.ok());
    WriteLogPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    daemon.PauseAt(0x00);
    port.AfterWrite([&](size_t index, const WriteLogPort::Entry&) {
        if (index == 1)
            daemon.Resume();
    });
    port.Open();
    ASSERT_EQ(1, port.StartReadThread());
    EXPECT_EQ(1, port.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 100));
    EXPECT_EQ(2u, port.Writes().size());
}

TEST_F(RequestEngineOnPort, HandlerReturningZeroLeavesTheRequestUnanswered)
{
    int calls = 0;
    auto refuse = [](void* user, unsigned long, void*) -> unsigned short {
        ++*static_cast<int*>(user);
        return 0;
    };
    EXPECT_EQ(0, port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, &calls, refuse, 3));
    EXPECT_EQ(3, calls);
}

// The reply hook is in place when the packet is written, so that a reply that
// comes at once is not missed.
TEST_F(RequestEngineOnPort, HookIsInPlaceBeforeTheWrite)
{
    struct Inspector : public CPort {
        Inspector(InprocDaemon& d) : CPort(d.User2DaemonInfo(), d.Daemon2UserInfo()) {}
        ~Inspector() override { StopReadThread(); }
        int Write(void* data, int count) override
        {
            // Called with the port lock held: the list is safe to walk.
            int found = 0;
            for (tagListNode* n = m_HookList.next; n != nullptr; n = n->next) {
                CHook* h = static_cast<CHook*>(n->data);
                if (h->m_Cmd == 0x00 && h->m_SubCmd == 0x3B && h->m_CheckSubCmd == 1 &&
                    h->m_CmdCallback == GetHardwareCallback)
                    ++found;
            }
            hooksAtWrite.push_back(found);
            return CPort::Write(data, count);
        }
        std::vector<int> hooksAtWrite;
    };
    port.reset();
    Inspector inspector(daemon);
    inspector.Open();
    ASSERT_EQ(1, inspector.StartReadThread());
    // The first write goes unanswered, so the hook must be there for the
    // second too. Should the stand-in's answer to that one be slow (a loaded
    // machine), the third write must find the hook as well: every write
    // counts, however many there were.
    daemon.IgnoreNext(1);
    EXPECT_EQ(1, inspector.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 17));
    ASSERT_GE(inspector.hooksAtWrite.size(), 2u);
    for (size_t i = 0; i < inspector.hooksAtWrite.size(); ++i)
        EXPECT_EQ(1, inspector.hooksAtWrite[i]) << "write " << i + 1;
    EXPECT_EQ(nullptr, inspector.m_HookList.next);
}

TEST(RequestEngine, BusyWaitReadsTheFlagOnlyAfterATick)
{
    // No tick, no look: a flag set all along does not answer.
    std::atomic<unsigned short> flag{1};
    EXPECT_EQ(0, BusyWaitResponse(&flag, 0));
    EXPECT_EQ(0, BusyWaitResponse(&flag, -5));

    auto start = Clock::now();
    EXPECT_EQ(1, BusyWaitResponse(&flag, 150));
    double waited = Seconds(start);
    EXPECT_GE(waited, 0.029);
    EXPECT_LT(waited, 1.0);

    flag.store(0);
    start = Clock::now();
    EXPECT_EQ(0, BusyWaitResponse(&flag, 3));
    EXPECT_GE(Seconds(start), 0.089);
}

TEST(RequestEngine, HardwareCallbackPublishesTheHandlersResult)
{
    tagRequestContext ctx;
    ctx.m_Spare = 0;
    ctx.m_Complete.store(0);
    ctx.m_UserData = nullptr;
    ctx.m_Handler = nullptr;
    unsigned char packet[4] = {0x00, 0x3B, 0, 0};
    EXPECT_EQ(0, GetHardwareCallback(&ctx, 2, packet));
    EXPECT_EQ(0, ctx.m_Complete.load());

    int seen = 0;
    ctx.m_UserData = &seen;
    ctx.m_Handler = [](void* user, unsigned long len, void* data) -> unsigned short {
        *static_cast<int*>(user) = static_cast<int>(len) * 1000 + static_cast<unsigned char*>(data)[1];
        return 0x1234;
    };
    EXPECT_EQ(0x1234, GetHardwareCallback(&ctx, 2, packet));
    EXPECT_EQ(0x1234, ctx.m_Complete.load());
    EXPECT_EQ(2000 + 0x3B, seen);

    // A later reply that does not answer leaves the earlier answer standing.
    ctx.m_Handler = [](void*, unsigned long, void*) -> unsigned short { return 0; };
    EXPECT_EQ(0, GetHardwareCallback(&ctx, 2, packet));
    EXPECT_EQ(0x1234, ctx.m_Complete.load());
}

struct GetCopyCase {
    unsigned long len;
    bool copied;
};

TEST(RequestEngine, GenericGetCopiesOnlyAReplyLongEnough)
{
    const GetCopyCase cases[] = {{6, true}, {9, true}, {5, false}, {2, false}};
    for (const GetCopyCase& c : cases) {
        SCOPED_TRACE(c.len);
        unsigned char packet[16] = {0x00, 0x3C, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
        unsigned char record[4] = {1, 2, 3, 4};
        tagGetContext ctx = {4, record};
        EXPECT_EQ(1, GenericGetCallback(&ctx, c.len, packet));
        if (c.copied)
            EXPECT_EQ(0, std::memcmp(record, "\xA1\xA2\xA3\xA4", 4));
        else
            EXPECT_EQ(0, std::memcmp(record, "\x01\x02\x03\x04", 4));
    }
}

TEST(RequestEngine, EepromReplyWithoutItsWordIsNoAnswer)
{
    unsigned char packet[8] = {0x43, 0x05, 0x10, 0x02, 0xEE, 0xEE};
    unsigned short word = 0x7777;
    EXPECT_EQ(1, GetEEPROMCallback(&word, 4, packet));
    EXPECT_EQ(0x0210, word);
    word = 0x7777;
    EXPECT_EQ(0, GetEEPROMCallback(&word, 3, packet));
    EXPECT_EQ(0, GetEEPROMCallback(&word, 2, packet));
    EXPECT_EQ(0x7777, word);
    EXPECT_EQ(1, GetEEPROMCallback(nullptr, 4, packet));
    EXPECT_EQ(1, SetEEPROMCallback(nullptr, 2, packet));
    EXPECT_EQ(1, GenericSetCallback(nullptr, 2, packet));
}

// With a real exchange: an EEPROM read answered by a LEN 2 packet, after
// another packet left bytes in the assembly buffer, is not taken.
TEST_F(RequestEngineOnPort, EepromReadIgnoresAReplyWithoutPayload)
{
    ASSERT_EQ(1, port->SyncModuleData());
    daemon.SetReplyFor(0x43, 0x05, CmdPacket(0x43, 0x05));
    unsigned char request[4] = {0x0A, 0x02, 0x43, 0x05};
    unsigned short word = 0x5555;
    EXPECT_EQ(0, port->GetHardwareInfo(request, 4, 0x43, 0x05, &word, GetEEPROMCallback, 3));
    EXPECT_EQ(0x5555, word);
}

// An EEPROM read answered twice in one go, a reply with its word and a LEN 2
// reply without one, in either order: the read is answered by the first try
// with the word of the good reply; the empty reply takes nothing back.
TEST_F(RequestEngineOnPort, EepromReadAnsweredTwiceKeepsTheGoodReply)
{
    const std::vector<uint8_t> good = CmdPacket(0x43, 0x05, {0x10, 0x02});
    const std::vector<uint8_t> empty = CmdPacket(0x43, 0x05);
    struct Case {
        const char* order;
        std::vector<uint8_t> first, second;
    };
    const Case cases[] = {{"good, then empty", good, empty}, {"empty, then good", empty, good}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        std::vector<uint8_t> replies = c.first;
        replies.insert(replies.end(), c.second.begin(), c.second.end());
        daemon.SetReplyFor(0x43, 0x05, replies);
        daemon.ClearRequests();
        unsigned short word = 0x5555;
        EXPECT_EQ(1, port->GetEEPROM(0x05, &word));
        EXPECT_EQ(0x0210, word);
        EXPECT_EQ(1u, daemon.RequestCount()) << "answered by the first try";
        EXPECT_EQ(nullptr, port->m_HookList.next);
    }
}

TEST(RequestEngine, DeviceNameStaysWithinItsBuffer)
{
    unsigned char packet[16] = {0x00, 0x50, 'h', 'i', 'd', 'r', 'a', 'w'};
    char name[5];
    std::memset(name, '#', sizeof(name));
    tagGetContext ctx = {5, name};
    EXPECT_EQ(1, GetDeviceNameCallback(&ctx, 8, packet));
    EXPECT_STREQ("hidr", name);
    char wide[16];
    ctx = {16, wide};
    EXPECT_EQ(1, GetDeviceNameCallback(&ctx, 5, packet));
    EXPECT_STREQ("hid", wide);
}

// Hands a reply to the hooks awaiting its CMD and SUB as the receive thread's
// dispatch does, with the port lock held (by the caller).
void DeliverUnderLock(CPort& port, const std::vector<uint8_t>& reply)
{
    for (tagListNode* n = port.m_HookList.next; n != nullptr; n = n->next) {
        CHook* h = static_cast<CHook*>(n->data);
        if (h->m_Cmd == reply[2] && h->m_SubCmd == reply[3])
            h->ServiceCmdCallback(reply[1], const_cast<uint8_t*>(reply.data()) + 2);
    }
}

// An answer that is there when a try's wait gives up answers the request: it
// is never wiped before the next try. With no tick to wait the wait gives up
// without a look, right after the answer came with the first write.
TEST(RequestEngine, AnswerThatCameAfterTheWaitsLastLookIsKept)
{
    InprocDaemon daemon;
    ASSERT_TRUE(daemon.ok());
    daemon.SetReplyFor(0x00, 0x43, {});  // only the answer handed over below
    WriteLogPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.AfterWrite([&](size_t index, const WriteLogPort::Entry&) {
        if (index == 0)
            DeliverUnderLock(port, CmdPacket(0x00, 0x3B));
    });
    port.Open();
    ASSERT_EQ(1, port.StartReadThread());
    EXPECT_EQ(1, port.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 0));
    EXPECT_EQ(1u, port.Writes().size()) << "answered by the first try";
    EXPECT_EQ(nullptr, port.m_HookList.next);
}

// The stand-in that hands the answer over between the tries, and how often
// the request engine came between two tries.
InprocDaemon* g_Answerer = nullptr;
int g_BetweenTries = 0;

// Sends the answer the first time a request comes between two tries and
// returns only once the receive thread has handed it to the request.
void AnswerBetweenTries(std::atomic<unsigned short>* complete)
{
    if (g_BetweenTries++ > 0)
        return;
    const std::vector<uint8_t> reply = CmdPacket(0x00, 0x3B);
    ASSERT_EQ(static_cast<int>(reply.size()), g_Answerer->InjectBytes(reply.data(), reply.size()));
    ASSERT_TRUE(WaitUntil([&] { return complete->load(std::memory_order_acquire) != 0; }, 10s));
}

// An answer that comes after the last look of a try, before the next try
// begins, answers the request too: whatever the next try does first, it does
// not wipe it. The stand-in answers nothing by itself.
TEST_F(RequestEngineOnPort, AnswerThatCameBetweenTheTriesIsKept)
{
    daemon.SetMode(InprocDaemon::Silent);
    g_Answerer = &daemon;
    g_BetweenTries = 0;
    SetRequestBetweenTriesHook(AnswerBetweenTries);
    const int result = port->GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 1);
    SetRequestBetweenTriesHook(nullptr);
    g_Answerer = nullptr;
    daemon.SetMode(InprocDaemon::Answer);  // for the port's stop
    EXPECT_EQ(1, result);
    EXPECT_EQ(1, g_BetweenTries) << "answered by the second try";
    EXPECT_EQ(nullptr, port->m_HookList.next);
}

// The EEPROM write request: 0A 04 42, address, value low and high byte, and
// zero bytes up to 32.
std::vector<uint8_t> EepromWrite(uint8_t address, uint16_t value)
{
    std::vector<uint8_t> packet(32, 0);
    packet[0] = 0x0A;
    packet[1] = 0x04;
    packet[2] = 0x42;
    packet[3] = address;
    packet[4] = static_cast<uint8_t>(value & 0xFF);
    packet[5] = static_cast<uint8_t>(value >> 8);
    return packet;
}

// One request as the tool writes it, and the reply's CMD and SUB it awaits.
struct Exchange {
    std::vector<uint8_t> bytes;
    uint8_t cmd, sub;
};

int Make(CPort& port, const Exchange& e, int ticks)
{
    return port.GetHardwareInfo(const_cast<uint8_t*>(e.bytes.data()), static_cast<int>(e.bytes.size()), e.cmd,
                                e.sub, nullptr, GenericSetCallback, ticks);
}

// The daemon received exactly these requests, each whole as it was written
// (its packet, without the EEPROM write's padding), in this order.
void ExpectReceivedWhole(const InprocDaemon& daemon, const std::vector<std::vector<uint8_t>>& written)
{
    const std::vector<InprocDaemon::Request> got = daemon.Requests();
    ASSERT_EQ(written.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const std::vector<uint8_t>& w = written[i];
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 2 + w[1]), got[i].raw) << "request " << i;
    }
}

// The controller's 64 EEPROM words as the stand-in holds them.
std::vector<uint16_t> EepromWords(const InprocDaemon& daemon)
{
    std::vector<uint16_t> words;
    for (int a = 0; a < 64; ++a)
        words.push_back(daemon.Eeprom(a));
    return words;
}

// The EEPROM holds the words it held before, but for those written.
void ExpectOnlyWordsWritten(const InprocDaemon& daemon, std::vector<uint16_t> before,
                            const std::map<int, uint16_t>& written)
{
    for (const auto& w : written)
        before[static_cast<size_t>(w.first)] = w.second;
    EXPECT_EQ(before, EepromWords(daemon));
}

// Every write took its request whole or not at all.
void ExpectWholeOrNothing(const WriteLogPort& port)
{
    for (const WriteLogPort::Entry& e : port.Writes())
        EXPECT_TRUE(e.Whole() || e.m_Written == 0)
            << e.m_Written << " of " << e.m_Bytes.size() << " bytes of a request written";
}

// A daemon that stops reading: its ring fills during a request's three
// tries. It took nothing, so it counts as gone: the further requests send
// nothing at all. When it reads again, every packet it finds is a whole
// request as the tool sent it; no cut request takes the bytes of the next as
// its rest, and the next request, now that the daemon is seen reading, is
// carried out as written.
TEST(RequestEngine, RequestsThatFindNoRoomReachTheDaemonWholeOrNotAtAll)
{
    InprocDaemon::Config config;
    config.segmentSize = 12 + 80;  // holds 79 bytes
    config.startThread = false;    // not reading yet
    InprocDaemon daemon(config);
    ASSERT_TRUE(daemon.ok());
    const std::vector<uint16_t> before = EepromWords(daemon);
    WriteLogPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    ASSERT_EQ(1, port.StartReadThread());

    // Requests of 32, 8, 4 and 20 bytes: the ring fills part-way into
    // several of them.
    const Exchange requests[] = {
        {EepromWrite(3, 0x1234), 0x58, 3},
        {{0x0A, 0x06, 0x00, 0x3D, 0x01, 0x00, 0x00, 0x80}, 0x00, 0x36},
        {EepromWrite(4, 0x0A0A), 0x58, 4},
        {{0x0A, 0x02, 0x43, 0x05}, 0x43, 0x05},
        {{0x0A, 0x12, 0x00, 0x31, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, 0x00, 0x31},
        {EepromWrite(6, 0x0A42), 0x58, 6},
    };
    for (const Exchange& e : requests)
        EXPECT_EQ(0, Make(port, e, 1));
    std::vector<std::vector<uint8_t>> written;
    size_t refused = 0;
    for (const WriteLogPort::Entry& e : port.Writes()) {
        if (e.Whole())
            written.push_back(e.m_Bytes);
        else
            ++refused;
    }
    ASSERT_GT(refused, 0u) << "the ring never filled";
    ExpectWholeOrNothing(port);
    EXPECT_EQ(1, port.DaemonGone());
    EXPECT_EQ(3u, port.Writes().size()) << "only the first request's tries were written";

    // Reading again: the stale requests are carried out and answered (nobody
    // waits for those answers any more), then the next one.
    daemon.Start();
    ASSERT_TRUE(WaitUntil([&] { return IsFifoEmpty(daemon.User2DaemonRing()) == 1; }, 10s));
    const Exchange next = {EepromWrite(7, 0x4321), 0x58, 7};
    EXPECT_EQ(1, Make(port, next, REQUEST_TICKS));
    EXPECT_EQ(0, port.DaemonGone());
    written.push_back(next.bytes);
    ExpectReceivedWhole(daemon, written);
    ExpectOnlyWordsWritten(daemon, before, {{3, 0x1234}, {7, 0x4321}});
}

// Whether a request that went unanswered finds the daemon gone: only when
// the daemon took not one byte from the ring since the request went in. A
// daemon that reads but does not answer, or answers too late, is there; one
// that reads nothing is gone, and every further request returns at once
// without writing a byte, until the daemon is seen reading again.
TEST(RequestEngine, DaemonThatTakesNothingIsGoneAndLaterRequestsSendNothing)
{
    struct Case {
        const char* what;
        bool reading;                 // the daemon's thread runs
        InprocDaemon::Mode mode;
        int gone;
    };
    const Case cases[] = {
        {"reads, never answers", true, InprocDaemon::Silent, 0},
        {"reads, answers after the tries", true, InprocDaemon::Late, 0},
        {"reads nothing", false, InprocDaemon::Answer, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InprocDaemon::Config config;
        config.startThread = c.reading;
        InprocDaemon daemon(config);
        ASSERT_TRUE(daemon.ok());
        daemon.SetMode(c.mode, 1000);
        WriteLogPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
        port.Open();
        ASSERT_EQ(1, port.StartReadThread());
        EXPECT_EQ(0, port.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 2));
        EXPECT_EQ(c.gone, port.DaemonGone());
        EXPECT_EQ(3u, port.Writes().size());

        // Every try that goes unanswered waits its ticks and then comes
        // between the tries: a request that waited once is counted.
        static std::atomic<int> waits;
        waits.store(0);
        SetRequestBetweenTriesHook([](std::atomic<unsigned short>*) { waits.fetch_add(1); });
        port.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 2);
        SetRequestBetweenTriesHook(nullptr);
        if (c.gone) {
            EXPECT_EQ(0, waits.load()) << "no tick waited";
            EXPECT_EQ(3u, port.Writes().size()) << "nothing written";
            // Back: it takes what waits in the ring, and is served again.
            daemon.Start();
            ASSERT_TRUE(WaitUntil([&] { return IsFifoEmpty(daemon.User2DaemonRing()) == 1; }, 10s));
            EXPECT_EQ(1, port.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, 150));
            EXPECT_EQ(0, port.DaemonGone());
        } else {
            EXPECT_EQ(6u, port.Writes().size());
            EXPECT_GT(waits.load(), 0);
        }
        daemon.SetMode(InprocDaemon::Answer);
    }
}

// A request whose first try went in and whose later tries found the ring
// full: those tries write nothing and wait like unanswered ones, and the
// answer to the first, once the daemon reads again, answers the request.
TEST(RequestEngine, EarlierTryAnswersWhenLaterTriesFindNoRoom)
{
    InprocDaemon::Config config;
    config.segmentSize = 12 + 36;  // holds 35 bytes: one EEPROM write and 3 more
    config.startThread = false;
    InprocDaemon daemon(config);
    ASSERT_TRUE(daemon.ok());
    const std::vector<uint16_t> before = EepromWords(daemon);
    WriteLogPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    // The daemon reads again once the third try has found no room.
    port.AfterWrite([&](size_t index, const WriteLogPort::Entry&) {
        if (index == 2)
            daemon.Start();
    });
    port.Open();
    ASSERT_EQ(1, port.StartReadThread());

    const Exchange word3 = {EepromWrite(3, 0x1234), 0x58, 3};
    EXPECT_EQ(1, Make(port, word3, REQUEST_TICKS));
    const std::vector<WriteLogPort::Entry> writes = port.Writes();
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ(32, writes[0].m_Written);
    EXPECT_EQ(0, writes[1].m_Written);
    EXPECT_EQ(0, writes[2].m_Written);

    // The next request is carried out as written, at its first try.
    const Exchange word4 = {EepromWrite(4, 0xBEEF), 0x58, 4};
    EXPECT_EQ(1, Make(port, word4, REQUEST_TICKS));
    EXPECT_EQ(4u, port.Writes().size());
    ExpectReceivedWhole(daemon, {word3.bytes, word4.bytes});
    ExpectOnlyWordsWritten(daemon, before, {{3, 0x1234}, {4, 0xBEEF}});
}

// The one full-length time-out: a silent daemon costs three tries of 4.5 s.
TEST_F(RequestEngineOnPort, FullTimeOutOfAnUnansweredRequest)
{
    daemon.SetMode(InprocDaemon::Silent);
    auto start = Clock::now();
    EXPECT_EQ(0, port->SyncModuleData());
    double waited = Seconds(start);
    EXPECT_GE(waited, 13.5);
    EXPECT_LT(waited, 30.0);
    EXPECT_EQ(3u, daemon.RequestCount());
    daemon.SetMode(InprocDaemon::Answer);
}

}  // namespace
