// The packet parser: every state and its edge cases, with the input split in
// every way a read can split it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/port/port_fixture.h"

namespace {

// One dispatched packet. Points keep the status in wParam and the packed coordinates in lParam.
// Commands keep len bytes starting at CMD.
struct Event {
    bool point;
    unsigned long wParam, lParam;             // point packets
    std::vector<uint8_t> bytes;               // command packets: CMD on, len bytes
    bool operator==(const Event& o) const
    {
        return point == o.point && wParam == o.wParam && lParam == o.lParam && bytes == o.bytes;
    }
};

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    if (e.point)
        return os << "point(0x" << std::hex << e.wParam << ", 0x" << e.lParam << std::dec << ")";
    os << "cmd(len " << e.bytes.size() << ":";
    for (uint8_t b : e.bytes)
        os << " " << std::hex << int(b) << std::dec;
    return os << ")";
}

// Packs x into the upper 16 bits and y into the lower. The input bytes carry 7 bits each, high
// byte first: 0x10, 0x00 gives 16 * 128 = 2048, and 0x7F, 0x7F gives 16383.
Event Point(unsigned long status, unsigned long x, unsigned long y)
{
    return Event{true, status, (x << 16) | y, {}};
}

Event Cmd(std::vector<uint8_t> bytes)
{
    return Event{false, 0, 0, std::move(bytes)};
}

// A port with a point hook and a CMD-only hook for every CMD byte, all
// recording what they are handed.
class Recorder {
public:
    // The 256 CMD-only hooks make every command packet, whatever its CMD, produce exactly one
    // Event. The point hook catches every point.
    Recorder()
    {
        m_port.RegisterHookCmd(this, OnPoint);
        for (int cmd = 0; cmd < 256; ++cmd)
            m_port.RegisterHookCmd(this, static_cast<unsigned char>(cmd), OnCmd);
    }
    // Copies only the slice, so the parser cannot see bytes past count. Any packet that spans
    // calls must come from state kept in the port.
    void Feed(const std::vector<uint8_t>& bytes, size_t from, size_t count)
    {
        std::vector<uint8_t> copy(bytes.begin() + static_cast<long>(from),
                                  bytes.begin() + static_cast<long>(from + count));
        m_port.ParseInputAndDispatch(reinterpret_cast<char*>(copy.data()), static_cast<int>(count));
    }
    CPort& port() { return m_port; }
    std::vector<Event> events;

private:
    static int OnPoint(void* self, unsigned long w, unsigned long l)
    {
        static_cast<Recorder*>(self)->events.push_back(Event{true, w, l, {}});
        return 0;
    }
    // Copies len bytes at once, because data points into the port's assembly buffer, which the
    // next packet overwrites.
    static int OnCmd(void* self, unsigned long len, void* data)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        static_cast<Recorder*>(self)->events.push_back(Event{false, 0, 0, std::vector<uint8_t>(p, p + len)});
        return 0;
    }
    CPort m_port;
};

struct ParseCase {
    const char* what;
    std::vector<uint8_t> input;
    std::vector<Event> expected;
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<ParseCase> Cases()
{
    // A LEN above 125 is cut to 125, so exactly these 125 bytes form the body. The point after
    // them is parsed afresh, and the 70 zeros that follow are ignored.
    std::vector<uint8_t> longBody(125, 0x11);
    std::vector<uint8_t> tail = {0x85, 0x01, 0x02, 0x03, 0x04};
    std::vector<uint8_t> zeros(70, 0x00);
    std::vector<uint8_t> longBodyCmd = longBody;
    return {
        {"point packet", {0x81, 0x10, 0x00, 0x08, 0x00}, {Point(0x81, 2048, 1024)}},
        {"largest coordinates", {0xFF, 0x7F, 0x7F, 0x7F, 0x7F}, {Point(0xFF, 16383, 16383)}},
        {"new status byte restarts a point packet",
         {0x81, 0x10, 0x00, 0x82, 0x01, 0x02, 0x03, 0x04},
         {Point(0x82, 130, 388)}},
        {"0x0A inside a point packet is a coordinate byte",
         {0x81, 0x00, 0x0A, 0x00, 0x01},
         {Point(0x81, 10, 1)}},
        {"command packet", {0x0A, 0x04, 0x00, 0x3D, 0x01, 0x00}, {Cmd({0x00, 0x3D, 0x01, 0x00})}},
        {"LEN 0 is skipped", {0x0A, 0x00, 0x02, 0x43, 0x05}, {Cmd({0x43, 0x05})}},
        {"LEN 200 is taken as 125, the rest parsed afresh",
         Concat({{0x0A, 0xC8}, longBody, tail, zeros}),
         {Cmd(longBodyCmd), Point(0x85, 130, 388)}},
        {"LEN 126 is taken as 125", Concat({{0x0A, 0x7E}, longBody, tail}), {Cmd(longBodyCmd), Point(0x85, 130, 388)}},
        {"status byte inside a payload is payload",
         {0x0A, 0x07, 0x00, 0x37, 0x85, 0x01, 0x02, 0x03, 0x04},
         {Cmd({0x00, 0x37, 0x85, 0x01, 0x02, 0x03, 0x04})}},
        {"0x0A inside a payload is payload", {0x0A, 0x03, 0x00, 0x3D, 0x0A}, {Cmd({0x00, 0x3D, 0x0A})}},
        {"stray bytes between packets are ignored",
         {0x00, 0x01, 0x7F, 0x0B, 0x81, 0x00, 0x01, 0x00, 0x02, 0x33},
         {Point(0x81, 1, 2)}},
        {"LEN 1 carries CMD only", {0x0A, 0x01, 0x58}, {Cmd({0x58})}},
        {"EEPROM write padding between packets",
         Concat({{0x0A, 0x04, 0x42, 0x3F, 0x01, 0x02}, std::vector<uint8_t>(26, 0), {0x0A, 0x02, 0x58, 0x3F}}),
         {Cmd({0x42, 0x3F, 0x01, 0x02}), Cmd({0x58, 0x3F})}},
        {"incomplete packets dispatch nothing", {0x81, 0x01, 0x02, 0x0A}, {}},
        {"point then reply back to back",
         {0x81, 0x10, 0x00, 0x08, 0x00, 0x0A, 0x03, 0x00, 0x3D, 0xFF},
         {Point(0x81, 2048, 1024), Cmd({0x00, 0x3D, 0xFF})}},
    };
}

// Each case is parsed in one call, with a fresh Recorder.
TEST(ParserTest, WholeInput)
{
    for (const ParseCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        Recorder r;
        r.Feed(c.input, 0, c.input.size());
        EXPECT_EQ(c.expected, r.events);
    }
}

// Every split into two calls must give the same events, which shows the state machine carries
// partial packets across calls.
TEST(ParserTest, InputSplitAtEveryPoint)
{
    for (const ParseCase& c : Cases()) {
        for (size_t split = 1; split < c.input.size(); ++split) {
            SCOPED_TRACE(testing::Message() << c.what << ", split at " << split);
            Recorder r;
            r.Feed(c.input, 0, split);
            r.Feed(c.input, split, c.input.size() - split);
            EXPECT_EQ(c.expected, r.events);
        }
    }
}

TEST(ParserTest, InputOneByteAtATime)
{
    for (const ParseCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        Recorder r;
        for (size_t i = 0; i < c.input.size(); ++i)
            r.Feed(c.input, i, 1);
        EXPECT_EQ(c.expected, r.events);
    }
}

// The four states as the assembly fields show them.
TEST(ParserTest, StateFields)
{
    Recorder r;
    CPort& p = r.port();
    EXPECT_EQ(0, p.m_PointInProgress);
    EXPECT_EQ(0, p.m_CmdInProgress);

    r.Feed({0x0A}, 0, 1);  // Length
    EXPECT_EQ(1, p.m_CmdInProgress);
    EXPECT_EQ(0, p.m_PointInProgress);
    EXPECT_EQ(0, p.m_PacketLen);
    // 0xF0 as LEN is 240, cut to 125. The body then waits at index 0.
    r.Feed({0xF0}, 0, 1);  // Body, LEN cut to 125
    EXPECT_EQ(125, p.m_PacketLen);
    EXPECT_EQ(0, p.m_PacketIndex);

    Recorder q;
    CPort& s = q.port();
    // A status byte starts a 5-byte point packet and is stored as byte 0 of it.
    q.Feed({0x93}, 0, 1);  // Point
    EXPECT_EQ(1, s.m_PointInProgress);
    EXPECT_EQ(0, s.m_CmdInProgress);
    EXPECT_EQ(5, s.m_PacketLen);
    EXPECT_EQ(1, s.m_PacketIndex);
    EXPECT_EQ(0x93, s.m_PacketBuf[0]);
    q.Feed({0x01, 0x02, 0x03, 0x04}, 0, 4);  // back to Idle
    EXPECT_EQ(0, s.m_PointInProgress);
    EXPECT_EQ(0, s.m_CmdInProgress);
    ASSERT_EQ(1u, q.events.size());
}

// A count of 0 or below returns at once. The half-built point keeps index 3, and two more bytes
// complete it.
TEST(ParserTest, EmptyOrNegativeLengthChangesNothing)
{
    Recorder r;
    r.Feed({0x81, 0x10, 0x00}, 0, 3);
    char dummy = 0x05;
    r.port().ParseInputAndDispatch(&dummy, 0);
    r.port().ParseInputAndDispatch(&dummy, -4);
    EXPECT_EQ(3, r.port().m_PacketIndex);
    EXPECT_TRUE(r.events.empty());
    r.Feed({0x08, 0x00}, 0, 2);
    EXPECT_EQ((std::vector<Event>{Point(0x81, 2048, 1024)}), r.events);
}

// The dispatch hands the CMD byte in place: SUB at data + 1, payload at data + 2.
TEST(ParserTest, CommandDataPointsIntoTheAssemblyBuffer)
{
    CPort port;
    struct Seen {
        CPort* port;
        const void* data = nullptr;
        unsigned long len = 0;
    } seen{&port};
    port.RegisterHookCmd(&seen, 0x00, 0x3D, [](void* u, unsigned long len, void* data) -> int {
        Seen* s = static_cast<Seen*>(u);
        s->data = data;
        s->len = len;
        return 0;
    });
    std::vector<uint8_t> in = {0x0A, 0x03, 0x00, 0x3D, 0x07};
    port.ParseInputAndDispatch(reinterpret_cast<char*>(in.data()), 5);
    // The buffer starts at CMD, so SUB is at data + 1. len counts CMD, SUB and payload: 1 + 1 + 1
    // = 3.
    EXPECT_EQ(static_cast<const void*>(port.m_PacketBuf), seen.data);
    EXPECT_EQ(3u, seen.len);
}

}  // namespace
