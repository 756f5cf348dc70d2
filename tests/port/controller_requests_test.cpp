// The controller requests, byte for byte: what each one writes, which reply
// answers it, and what the reply leaves in the caller's record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <functional>
#include <string>

#include "tests/port/port_fixture.h"

// The Set requests take their buffer with the nothrow array new; this lets a
// test make that allocation fail.
static std::atomic<bool> g_failRequestBuffer{false};

// Replaces the global nothrow array new for the whole test program: null while the flag is set,
// otherwise the throwing form with any exception turned into null, as a nothrow new must.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_failRequestBuffer.load())
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// A port that keeps every packet its requests write.
class WireLog : public CPort {
public:
    explicit WireLog(InprocDaemon& d) : CPort(d.User2DaemonInfo(), d.Daemon2UserInfo()) {}
    // Stops the receive thread while written and the derived object still exist, before the base
    // destructor runs.
    ~WireLog() override { StopReadThread(); }
    int Write(void* data, int count) override
    {
        // The copy is taken before CPort::Write is called, so a packet is logged whatever the send
        // returns.
        const uint8_t* p = static_cast<const uint8_t*>(data);
        written.emplace_back(p, p + count);
        return CPort::Write(data, count);
    }
    std::vector<std::vector<uint8_t>> written;
};

class ControllerRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh daemon and a port whose receive thread is running; without the
        // thread every request fails at once.
        ASSERT_TRUE(daemon.ok());
        port.reset(new WireLog(daemon));
        port->Open();
        ASSERT_EQ(1, port->StartReadThread());
    }
    void TearDown() override { port.reset(); }

    InprocDaemon daemon;
    std::unique_ptr<WireLog> port;
};

// Bytes 0x80, 0x83, 0x86 and on, wrapping at 256: none of the first 116 is 0x11 and none of the
// first 24 is 0x22, the fill values below, so a missing or short copy shows.
std::vector<uint8_t> Pattern(int size)
{
    std::vector<uint8_t> p(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        p[static_cast<size_t>(i)] = static_cast<uint8_t>(0x80 + 3 * i);
    return p;
}

template <typename T>
T* As(uint8_t* record)
{
    // The record buffers are 128 bytes, more than the largest row's 116.
    return reinterpret_cast<T*>(record);
}

using Call = std::function<int(CPort&, uint8_t*)>;

struct Row {
    const char* name;
    // LEN counts CMD, SUB and the record: SetLinzInfo's 0x76 is 118, that is 116 + 2, and its
    // write is 4 + 116 = 120 bytes; a Get writes only its 4-byte head.
    std::vector<uint8_t> head;  // 0x0A, LEN, CMD, SUB
    int recordSize;             // bytes of the record after the head (Set) or in the reply (Get)
    bool get;
    // The reply's SUB differs from the request's: GetCalInfo (0x32) and SetCalInfo (0x31) are both
    // answered by 00 31.
    uint8_t replyCmd, replySub;
    size_t written;             // bytes in the one write
    Call call;
};

// clang-format off
const Row kRecordRows[] = {
    {"SetCalInfo",   {0x0A, 0x12, 0x00, 0x31}, 16,  false, 0x00, 0x31, 20,  [](CPort& p, uint8_t* r) { return p.SetCalInfo(As<tagCalInfo>(r)); }},
    {"GetCalInfo",   {0x0A, 0x02, 0x00, 0x32}, 16,  true,  0x00, 0x31, 4,   [](CPort& p, uint8_t* r) { return p.GetCalInfo(As<tagCalInfo>(r)); }},
    {"SetLinzInfo",  {0x0A, 0x76, 0x00, 0x33}, 116, false, 0x00, 0x32, 120, [](CPort& p, uint8_t* r) { return p.SetLinzInfo(As<tagLinzInfo>(r)); }},
    {"GetLinzInfo",  {0x0A, 0x02, 0x00, 0x34}, 116, true,  0x00, 0x32, 4,   [](CPort& p, uint8_t* r) { return p.GetLinzInfo(As<tagLinzInfo>(r)); }},
    {"SetEdgeInfo",  {0x0A, 0x16, 0x00, 0x35}, 20,  false, 0x00, 0x33, 24,  [](CPort& p, uint8_t* r) { return p.SetEdgeInfo(As<tagEdgeInfo>(r)); }},
    {"GetEdgeInfo",  {0x0A, 0x02, 0x00, 0x36}, 20,  true,  0x00, 0x33, 4,   [](CPort& p, uint8_t* r) { return p.GetEdgeInfo(As<tagEdgeInfo>(r)); }},
    {"SetClickInfo", {0x0A, 0x0E, 0x00, 0x37}, 12,  false, 0x00, 0x34, 16,  [](CPort& p, uint8_t* r) { return p.SetClickInfo(As<tagRightClick>(r)); }},
    {"GetClickInfo", {0x0A, 0x02, 0x00, 0x38}, 12,  true,  0x00, 0x34, 4,   [](CPort& p, uint8_t* r) { return p.GetClickInfo(As<tagRightClick>(r)); }},
    {"SetHoldInfo",  {0x0A, 0x0A, 0x00, 0x39}, 8,   false, 0x00, 0x35, 12,  [](CPort& p, uint8_t* r) { return p.SetHoldInfo(As<tagHoldInfo>(r)); }},
    {"GetHoldInfo",  {0x0A, 0x02, 0x00, 0x3B}, 8,   true,  0x00, 0x35, 4,   [](CPort& p, uint8_t* r) { return p.GetHoldInfo(As<tagHoldInfo>(r)); }},
    {"GetBranchInfo",{0x0A, 0x02, 0x00, 0x3C}, 4,   true,  0x00, 0x36, 4,   [](CPort& p, uint8_t* r) { return p.GetBranchInfo(As<uint32_t>(r)); }},
    {"SetBranchInfo",{0x0A, 0x06, 0x00, 0x3D}, 4,   false, 0x00, 0x36, 8,   [](CPort& p, uint8_t* r) { return p.SetBranchInfo(As<uint32_t>(r)); }},
    {"GetRectInfo",  {0x0A, 0x02, 0x00, 0x3F}, 24,  true,  0x00, 0x37, 4,   [](CPort& p, uint8_t* r) { return p.GetRectInfo(As<tagrectinfo>(r)); }},
    {"SetRectInfo",  {0x0A, 0x1A, 0x00, 0x40}, 24,  false, 0x00, 0x37, 28,  [](CPort& p, uint8_t* r) { return p.SetRectInfo(As<tagrectinfo>(r)); }},
    {"SyncModuleData",{0x0A, 0x02, 0x00, 0x43}, 0,  false, 0x00, 0x3B, 4,   [](CPort& p, uint8_t*) { return p.SyncModuleData(); }},
    {"SetMouseMode", {0x0A, 0x06, 0x00, 0x44}, 4,   false, 0x00, 0x3C, 8,   [](CPort& p, uint8_t* r) { return p.SetMouseMode(As<tagMouseMode>(r)); }},
    {"GetMouseMode", {0x0A, 0x02, 0x00, 0x45}, 4,   true,  0x00, 0x3C, 4,   [](CPort& p, uint8_t* r) { return p.GetMouseMode(As<tagMouseMode>(r)); }},
    {"SetBeepInfo",  {0x0A, 0x0E, 0x00, 0x47}, 12,  false, 0x00, 0x3E, 16,  [](CPort& p, uint8_t* r) { return p.SetBeepInfo(As<tagBeepInfo>(r)); }},
    {"GetBeepInfo",  {0x0A, 0x02, 0x00, 0x48}, 12,  true,  0x00, 0x3E, 4,   [](CPort& p, uint8_t* r) { return p.GetBeepInfo(As<tagBeepInfo>(r)); }},
};
// clang-format on

// Each request is answered only by a reply with the CMD and SUB the protocol
// gives for it: the stand-in is told to answer with exactly that reply, so a
// request awaiting anything else would go unanswered.
TEST_F(ControllerRequests, RecordRequestsByteForByte)
{
    for (const Row& row : kRecordRows) {
        SCOPED_TRACE(row.name);
        port->written.clear();
        std::vector<uint8_t> pattern = Pattern(row.recordSize);
        uint8_t record[128];
        // Fill 0x11 marks what the request left untouched; a Set row's record is the pattern,
        // which must appear after the head on the wire.
        std::memset(record, 0x11, sizeof(record));
        if (!row.get && !pattern.empty())
            std::memcpy(record, pattern.data(), pattern.size());
        // Keyed on the request's own CMD and SUB; a Get reply carries the pattern as payload, a
        // Set reply none.
        daemon.SetReplyFor(row.head[2], row.head[3],
                           CmdPacket(row.replyCmd, row.replySub, row.get ? pattern : std::vector<uint8_t>{}));

        // 1 means the matching reply arrived and the waiting hook was answered.
        ASSERT_EQ(1, row.call(*port, record));

        std::vector<uint8_t> expected = row.head;
        if (!row.get)
            expected.insert(expected.end(), pattern.begin(), pattern.end());
        // One request, one write, whose length is always LEN + 2.
        ASSERT_EQ(1u, port->written.size());
        EXPECT_EQ(row.written, port->written[0].size());
        EXPECT_EQ(expected, port->written[0]);
        EXPECT_EQ(static_cast<size_t>(port->written[0][1]) + 2, port->written[0].size());
        if (row.get) {
            EXPECT_EQ(0, std::memcmp(record, pattern.data(), pattern.size()));  // Get rows all have a record
            // The byte just past the record still holds the fill, so the copy stopped at
            // recordSize.
            EXPECT_EQ(0x11, record[row.recordSize]) << "copied past the record";
        }
    }
    // Every answered request has taken its hook off the list again.
    EXPECT_EQ(nullptr, port->m_HookList.next);
}

TEST_F(ControllerRequests, ReportFormatWordIs32BitsLittleEndian)
{
    uint32_t format = REPORT_RAW_LINZ;
    ASSERT_EQ(1, port->SetBranchInfo(&format));
    // The word goes out least significant byte first: 01 00 00 80 is REPORT_RAW_LINZ as
    // 0x80000001.
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x06, 0x00, 0x3D, 0x01, 0x00, 0x00, 0x80}), port->written.back());
    format = 0;
    ASSERT_EQ(1, port->GetBranchInfo(&format));
    EXPECT_EQ(REPORT_RAW_LINZ, format);
    // Only the Set enters the daemon's history; the Get reads it back without adding to it.
    EXPECT_EQ((std::vector<uint32_t>{REPORT_RAW_LINZ}), daemon.BranchHistory());
}

TEST_F(ControllerRequests, EepromWriteAndRead)
{
    // 513 is 0x0201, sent as 01 02 after address 0x3F; the packet is padded with zeros to 32 bytes
    // although LEN says 4.
    ASSERT_EQ(1, port->SetEEPROM(63, 513));
    std::vector<uint8_t> expected = {0x0A, 0x04, 0x42, 0x3F, 0x01, 0x02};
    expected.resize(32, 0x00);
    EXPECT_EQ(expected, port->written.back());
    EXPECT_EQ(513, daemon.Eeprom(63));

    // Reply bytes 10 02 read low byte first: 0x0210, that is 528.
    daemon.SetReplyFor(0x43, 0x05, {0x0A, 0x04, 0x43, 0x05, 0x10, 0x02});
    unsigned short value = 0;
    ASSERT_EQ(1, port->GetEEPROM(5, &value));
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x02, 0x43, 0x05}), port->written.back());
    EXPECT_EQ(528, value);

    // Addresses with bit 7 set reach the hook that waits for them.
    daemon.SetReplyFor(0x43, 0xC8, {0x0A, 0x04, 0x43, 0xC8, 0xCD, 0xAB});
    ASSERT_EQ(1, port->GetEEPROM(0xC8, &value));
    // CD AB, low byte first, gives 0xABCD.
    EXPECT_EQ(0xABCD, value);
}

struct ScreenCase {
    std::vector<uint8_t> reply;
    int screen;
};

TEST_F(ControllerRequests, ScreenNumber)
{
    // One payload byte gives that byte, read unsigned (0xFF is 255); no payload gives 0; bytes
    // after the first are ignored; the reply carries SUB 0x3D though the request is 0x46.
    const ScreenCase cases[] = {
        {{0x0A, 0x03, 0x00, 0x3D, 0x01}, 1},
        {{0x0A, 0x03, 0x00, 0x3D, 0xFF}, 255},
        {{0x0A, 0x02, 0x00, 0x3D}, 0},
        {{0x0A, 0x05, 0x00, 0x3D, 0x02, 0x07, 0x07}, 2},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        daemon.SetReplyFor(0x00, 0x46, c.reply);
        EXPECT_EQ(c.screen, port->GetScreenNo());
        EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x02, 0x00, 0x46}), port->written.back());
    }
}

TEST_F(ControllerRequests, ShortReplyLeavesTheRecordButAnswers)
{
    std::vector<uint8_t> area = Pattern(24);
    tagrectinfo rect;
    std::memset(&rect, 0x22, sizeof(rect));

    // 23 of the 24 bytes, so LEN is 25: the request still returns 1 but copies nothing, every byte
    // staying 0x22.
    std::vector<uint8_t> shortReply = CmdPacket(0x00, 0x37, std::vector<uint8_t>(area.begin(), area.end() - 1));
    ASSERT_EQ(25, shortReply[1]);
    daemon.SetReplyFor(0x00, 0x3F, shortReply);
    EXPECT_EQ(1, port->GetRectInfo(&rect));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&rect);
    for (size_t i = 0; i < sizeof(rect); ++i)
        ASSERT_EQ(0x22, bytes[i]) << i;

    std::vector<uint8_t> fullReply = CmdPacket(0x00, 0x37, area);
    // With all 24 bytes LEN is 26 and the record is filled.
    ASSERT_EQ(26, fullReply[1]);
    daemon.SetReplyFor(0x00, 0x3F, fullReply);
    EXPECT_EQ(1, port->GetRectInfo(&rect));
    EXPECT_EQ(0, std::memcmp(&rect, area.data(), 24));
}

// A Set request's reply is matched on CMD and SUB alone: the reply that
// answers SetCalInfo answers GetCalInfo too.
TEST_F(ControllerRequests, CalibrationCornersRoundTripThroughTheController)
{
    // Field order of tagCalInfo: lower left x comes first and upper right y last, as the two
    // checks below read them.
    tagCalInfo corners = {102, 102, 1945, 102, 102, 1945, 1945, 1945};
    ASSERT_EQ(1, port->SetCalInfo(&corners));
    tagCalInfo stored = daemon.CalInfo();
    EXPECT_EQ(0, std::memcmp(&corners, &stored, sizeof(corners)));
    tagCalInfo back;
    std::memset(&back, 0, sizeof(back));
    ASSERT_EQ(1, port->GetCalInfo(&back));
    EXPECT_EQ(1945, back.m_UpperRightY);
    EXPECT_EQ(102, back.m_LowerLeftX);
}

// A Set request without its buffer sends nothing and fails.
TEST_F(ControllerRequests, SetRequestWithoutItsBufferSendsNothing)
{
    uint8_t record[128] = {};
    // With the buffer allocation failing, every Set row that carries a record returns 0;
    // SyncModuleData is skipped since it has no record.
    g_failRequestBuffer.store(true);
    for (const Row& row : kRecordRows) {
        if (row.get || row.recordSize == 0)
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_EQ(0, row.call(*port, record));
    }
    // Cleared before the checks so later nothrow allocations succeed again.
    g_failRequestBuffer.store(false);
    // No packet written, no request reached the daemon and no hook left behind.
    EXPECT_TRUE(port->written.empty());
    EXPECT_EQ(0u, daemon.RequestCount());
    EXPECT_EQ(nullptr, port->m_HookList.next);
}

TEST(ControllerRequestsWithoutThread, EveryRequestFailsAtOnceWithoutTheReceiveThread)
{
    InprocDaemon daemon;
    ASSERT_TRUE(daemon.ok());
    WireLog port(daemon);
    // Opened but StartReadThread never called: every Get and Set returns 0 without writing.
    port.Open();
    uint8_t record[128] = {};
    for (const Row& row : kRecordRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(0, row.call(port, record));
    }
    unsigned short value = 0x1234;
    EXPECT_EQ(0, port.GetEEPROM(1, &value));
    // A failed GetEEPROM leaves the caller's value as it was.
    EXPECT_EQ(0x1234, value);
    EXPECT_EQ(0, port.SetEEPROM(1, 2));
    EXPECT_EQ(0, port.GetScreenNo());
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(0u, daemon.RequestCount());
}

}  // namespace
