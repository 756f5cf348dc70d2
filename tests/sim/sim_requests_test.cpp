// Every request of the tool's port against the simulator, with the bytes that
// went each way.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/sim/sim_port_rig.h"
#include "tests/support/test_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first request entry with this CMD and SUB from index `from` on, and the
// answer logged after it.
struct Exchange {
    SimLogEntry request;
    SimLogEntry reply;
    bool answered = false;
};

// Finds the first REQUEST with this CMD and SUB at or after `from`. It then looks ahead for a
// REPLY, and stops at the next REQUEST, so a reply counts only for the request directly before it.
// On a match, `from` moves past the reply, or past the request if it was unanswered, so repeated
// calls walk the log in order. With no match, `from` is unchanged and `request` keeps its default
// kind, which is why callers assert on `m_Kind`.
Exchange FindExchange(const std::vector<SimLogEntry>& log, int cmd, int sub, size_t& from)
{
    Exchange x;
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].m_Kind == SimLogEntry::REQUEST && log[i].Cmd() == cmd && log[i].Sub() == sub) {
            x.request = log[i];
            for (size_t j = i + 1; j < log.size(); ++j) {
                if (log[j].m_Kind == SimLogEntry::REPLY) {
                    x.reply = log[j];
                    x.answered = true;
                    from = j + 1;
                    return x;
                }
                // A later request before any reply means this one got no answer, so a reply
                // further on is not taken as its own.
                if (log[j].m_Kind == SimLogEntry::REQUEST)
                    break;
            }
            from = i + 1;
            return x;
        }
    }
    // No matching request from `from` on: `answered` stays false and the default request tells the
    // caller so.
    return x;
}

// Takes the record's raw bytes, padding included, so two records compare equal only if their whole
// memory images match.
template <typename T>
Bytes Image(const T& record)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// Byte i becomes (seed + 3 * i) mod 256, so seed 2 gives 2, 5, 8, and so on. Each seed gives a
// different image, so a Get that returned another record's bytes would fail its comparison.
template <typename T>
void Fill(T& record, int seed)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        p[i] = static_cast<uint8_t>(seed + 3 * i);
}

TEST(SimRequests, EveryRecordRequestIsAnsweredAndLogged)
{
    SimPortRig rig;
    // Area mode 9 and a rectangle of 512, 1536, 256, 1792 as left, right, top, bottom, which is
    // the order the expectations below read them.
    ASSERT_TRUE(rig.Start({"--area", "9", "--rect", "512,1536,256,1792", "--screen", "1"}));
    CPort& port = *rig.m_Port;

    // What the controller holds before anything is set.
    tagrectinfo rect;
    // Filling with 0xEE means a field the reply leaves unwritten cannot pass as a zero or as the
    // expected value.
    std::memset(&rect, 0xEE, sizeof rect);
    ASSERT_EQ(port.GetRectInfo(&rect), 1);
    EXPECT_EQ(rect.m_Mode, 9);
    EXPECT_EQ(rect.m_Left, 512);
    EXPECT_EQ(rect.m_Right, 1536);
    EXPECT_EQ(rect.m_Top, 256);
    EXPECT_EQ(rect.m_Bottom, 1792);
    EXPECT_EQ(port.GetScreenNo(), 1);
    tagCalInfo cal;
    ASSERT_EQ(port.GetCalInfo(&cal), 1);
    EXPECT_EQ(Image(cal), Image(tagCalInfo{102, 102, 1945, 102, 102, 1945, 1945, 1945}));

    // Each Set, then its Get, gives the record back byte for byte.
    tagCalInfo calSet;
    Fill(calSet, 1);
    tagLinzInfo linzSet, linzGet;
    Fill(linzSet, 2);
    tagEdgeInfo edgeSet, edgeGet;
    Fill(edgeSet, 3);
    tagRightClick clickSet, clickGet;
    Fill(clickSet, 4);
    tagHoldInfo holdSet, holdGet;
    Fill(holdSet, 5);
    tagMouseMode mouseSet, mouseGet;
    Fill(mouseSet, 6);
    tagBeepInfo beepSet, beepGet;
    Fill(beepSet, 7);
    tagrectinfo rectSet = {6, 0, 0, 0, 0, 0};
    // The format goes out low byte first, so the log shows its payload as 0x01, 0x00, 0x00, 0x80.
    uint32_t format = 0x80000001u, formatGet = 0;

    // These calls must stay in the order of the `expected` table, because the log check searches
    // forward from each previous exchange.
    EXPECT_EQ(port.SetCalInfo(&calSet), 1);
    EXPECT_EQ(port.GetCalInfo(&cal), 1);
    EXPECT_EQ(port.SetLinzInfo(&linzSet), 1);
    EXPECT_EQ(port.GetLinzInfo(&linzGet), 1);
    EXPECT_EQ(port.SetEdgeInfo(&edgeSet), 1);
    EXPECT_EQ(port.GetEdgeInfo(&edgeGet), 1);
    EXPECT_EQ(port.SetClickInfo(&clickSet), 1);
    EXPECT_EQ(port.GetClickInfo(&clickGet), 1);
    EXPECT_EQ(port.SetHoldInfo(&holdSet), 1);
    EXPECT_EQ(port.GetHoldInfo(&holdGet), 1);
    EXPECT_EQ(port.SetBranchInfo(&format), 1);
    EXPECT_EQ(port.GetBranchInfo(&formatGet), 1);
    EXPECT_EQ(port.SetRectInfo(&rectSet), 1);
    EXPECT_EQ(port.GetRectInfo(&rect), 1);
    EXPECT_EQ(port.SetMouseMode(&mouseSet), 1);
    EXPECT_EQ(port.GetMouseMode(&mouseGet), 1);
    EXPECT_EQ(port.SetBeepInfo(&beepSet), 1);
    EXPECT_EQ(port.GetBeepInfo(&beepGet), 1);
    // SyncModuleData carries no payload and gets an empty answer with SUB 0x3B.
    EXPECT_EQ(port.SyncModuleData(), 1);

    EXPECT_EQ(Image(cal), Image(calSet));
    EXPECT_EQ(Image(linzGet), Image(linzSet));
    EXPECT_EQ(Image(edgeGet), Image(edgeSet));
    EXPECT_EQ(Image(clickGet), Image(clickSet));
    EXPECT_EQ(Image(holdGet), Image(holdSet));
    EXPECT_EQ(formatGet, 0x80000001u);
    EXPECT_EQ(Image(rect), Image(rectSet));
    EXPECT_EQ(Image(mouseGet), Image(mouseSet));
    EXPECT_EQ(Image(beepGet), Image(beepSet));

    // The log holds each request with its payload, then its answer.
    struct Expected {
        // The request SUB under CMD 0x00, and the reply's SUB, which Set and Get share: SetCalInfo
        // 0x31 and GetCalInfo 0x32 are both answered with 0x31.
        int sub;
        Bytes payload;
        int replySub;
        Bytes replyPayload;
    } expected[] = {
        {0x3F, {}, 0x37, Image(tagrectinfo{9, 0, 512, 1536, 256, 1792})},
        {0x46, {}, 0x3D, {0x01}},
        {0x32, {}, 0x31, Image(tagCalInfo{102, 102, 1945, 102, 102, 1945, 1945, 1945})},
        {0x31, Image(calSet), 0x31, {}},
        {0x32, {}, 0x31, Image(calSet)},
        {0x33, Image(linzSet), 0x32, {}},
        {0x34, {}, 0x32, Image(linzSet)},
        {0x35, Image(edgeSet), 0x33, {}},
        {0x36, {}, 0x33, Image(edgeSet)},
        {0x37, Image(clickSet), 0x34, {}},
        {0x38, {}, 0x34, Image(clickSet)},
        {0x39, Image(holdSet), 0x35, {}},
        {0x3B, {}, 0x35, Image(holdSet)},
        {0x3D, {0x01, 0x00, 0x00, 0x80}, 0x36, {}},
        {0x3C, {}, 0x36, {0x01, 0x00, 0x00, 0x80}},
        {0x40, Image(rectSet), 0x37, {}},
        {0x3F, {}, 0x37, Image(rectSet)},
        {0x44, Image(mouseSet), 0x3C, {}},
        {0x45, {}, 0x3C, Image(mouseSet)},
        {0x47, Image(beepSet), 0x3E, {}},
        {0x48, {}, 0x3E, Image(beepSet)},
        {0x43, {}, 0x3B, {}},
    };
    // The log is copied once. `from` carries over between rows, so each row must be found after
    // the previous row's reply.
    const std::vector<SimLogEntry> log = rig.m_Sim.Log();
    size_t from = 0;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.sub);
        Exchange x = FindExchange(log, 0x00, e.sub, from);
        // Checked first because an unmatched search returns a default entry, not a REQUEST.
        ASSERT_EQ(x.request.m_Kind, SimLogEntry::REQUEST);
        EXPECT_EQ(x.request.Payload(), e.payload);
        ASSERT_TRUE(x.answered);
        EXPECT_EQ(x.reply.Cmd(), 0x00);
        EXPECT_EQ(x.reply.Sub(), e.replySub);
        EXPECT_EQ(x.reply.Payload(), e.replyPayload);
    }
}

TEST(SimRequests, EepromWordsAreWrittenReadAndKeptInTheFile)
{
    SimPortRig rig;
    TestDir dir("eeprom");
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.path() + "/eeprom.txt";
    // The simulator keeps its EEPROM image in this file, which is read back after the requests.
    ASSERT_TRUE(rig.Start({"--eeprom", file}));
    CPort& port = *rig.m_Port;

    EXPECT_EQ(port.SetEEPROM(63, 513), 1);
    unsigned short value = 0;
    EXPECT_EQ(port.GetEEPROM(63, &value), 1);
    EXPECT_EQ(value, 513);
    // A fresh controller holds the factory image: the identity corners.
    EXPECT_EQ(port.GetEEPROM(2, &value), 1);
    EXPECT_EQ(value, 1945);

    const std::vector<SimLogEntry> log = rig.m_Sim.Log();
    size_t from = 0;
    // A write is CMD 0x42 with the word address as SUB (63 = 0x3F) and the value low byte first
    // (513 = 0x0201, so 0x01 0x02). It is answered with 0x58 and the address.
    Exchange write = FindExchange(log, 0x42, 0x3F, from);
    ASSERT_TRUE(write.answered);
    // The 26 zero bytes after the write are no request of their own.
    EXPECT_EQ(write.request.m_Bytes, (Bytes{0x42, 0x3F, 0x01, 0x02}));
    EXPECT_EQ(write.reply.m_Bytes, (Bytes{0x58, 0x3F}));
    // A read is CMD 0x43 with the address as SUB. The answer echoes both and adds the value, low
    // byte first.
    Exchange read = FindExchange(log, 0x43, 0x3F, from);
    ASSERT_TRUE(read.answered);
    EXPECT_EQ(read.reply.m_Bytes, (Bytes{0x43, 0x3F, 0x01, 0x02}));
    int requests = 0;
    for (const SimLogEntry& e : log)
        requests += e.m_Kind == SimLogEntry::REQUEST;
    // One write and two reads. The trailing zero bytes add no request.
    EXPECT_EQ(requests, 3);

    // Word 63 of the file.
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first line is skipped and the words after it are counted. If there were no newline, npos
    // + 1 would wrap to 0 and the whole text would be read.
    std::istringstream words(text.substr(text.find('\n') + 1));
    std::string w, last;
    int count = 0;
    while (words >> w) {
        last = w;
        ++count;
    }
    EXPECT_EQ(count, 64);
    // The last of the 64 words is word 63, written as hexadecimal: 0x201 is 513.
    EXPECT_EQ(std::stoi(last, nullptr, 16), 513);
    // `dir` was declared after `rig` and so is destroyed first. Closing here stops the simulator
    // before its EEPROM file's directory goes away.
    rig.Close();
}

TEST(SimRequests, WhatTheControllerDoesNotKnowIsLoggedAndLeftUnanswered)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start());
    const Bytes stream = {
        0x0A, 0x01, 0x07,                    // LEN 1: a CMD and no SUB
        0x0A, 0x02, 0x00, 0x3A,              // no request has SUB 0x3A
        0x0A, 0x03, 0x00, 0x3D, 0x01,        // SetBranchInfo one byte long
        0x0A, 0x02, 0x43, 0x40,              // EEPROM address 64, beyond the image
        0x0A, 0x02, 0x00, 0x3C,              // GetBranchInfo: answered
    };
    std::vector<char> bytes(stream.begin(), stream.end());
    // The frames are written straight to the port, bypassing its request methods, so malformed
    // requests reach the simulator as written.
    ASSERT_EQ(rig.m_Port->Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    // Only the last frame is answered, so its reply is awaited as the sign that the frames before
    // it have been handled.
    ASSERT_TRUE(rig.m_Sim.WaitFor([](const std::vector<SimLogEntry>& log) {
        for (const SimLogEntry& e : log)
            if (e.m_Kind == SimLogEntry::REPLY)
                return true;
        return false;
    }));
    const auto requests = rig.Entries(SimLogEntry::REQUEST);
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].m_Bytes, (Bytes{0x07}));
    EXPECT_EQ(requests[1].m_Bytes, (Bytes{0x00, 0x3A}));
    EXPECT_EQ(requests[2].m_Bytes, (Bytes{0x00, 0x3D, 0x01}));
    EXPECT_EQ(requests[3].m_Bytes, (Bytes{0x43, 0x40}));
    const auto replies = rig.Entries(SimLogEntry::REPLY);
    ASSERT_EQ(replies.size(), 1u);
    // Sub 0x36 and four zero bytes: the format is still 0 because the short SetBranchInfo was
    // refused.
    EXPECT_EQ(replies[0].m_Bytes, (Bytes{0x00, 0x36, 0x00, 0x00, 0x00, 0x00}));
    int unanswered = 0;
    for (const SimLogEntry& e : rig.Entries(SimLogEntry::EVENT))
        unanswered += e.m_Text.rfind("no answer", 0) == 0;
    EXPECT_EQ(unanswered, 4);
    // The refused SetBranchInfo changed nothing.
    uint32_t format = 1;
    ASSERT_EQ(rig.m_Port->GetBranchInfo(&format), 1);
    EXPECT_EQ(format, 0u);
}

TEST(SimRequests, TheSmallestToolToDaemonRingCarriesTheLongestRequestWhole)
{
    // 133 bytes: the ring header and a ring of 121, which holds SetLinzInfo's
    // 120 bytes with the one byte it keeps free. Each request must arrive
    // whole and alone: no piece of one joined to the next.
    SimPortRig rig;
    // The first size is the tool-to-daemon share and the second the daemon-to-tool one; only the
    // outgoing ring is shrunk here.
    ASSERT_TRUE(rig.Start({"--sizes", "133,4108"}));
    CPort& port = *rig.m_Port;
    std::vector<Bytes> sent;
    for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        tagLinzInfo set, got;
        // Seeds 40, 80 and 120 give each round a different record, so a request carrying another
        // round's bytes would be caught.
        Fill(set, seed * 40);
        std::memset(&got, 0, sizeof got);
        ASSERT_EQ(port.SetLinzInfo(&set), 1);
        ASSERT_EQ(port.GetLinzInfo(&got), 1);
        EXPECT_EQ(Image(got), Image(set));
        sent.push_back(Image(set));
        uint32_t format = 0x80000001u, formatGet = 0;
        ASSERT_EQ(port.SetBranchInfo(&format), 1);
        ASSERT_EQ(port.GetBranchInfo(&formatGet), 1);
        EXPECT_EQ(formatGet, 0x80000001u);
    }
    const auto requests = rig.Entries(SimLogEntry::REQUEST);
    ASSERT_EQ(requests.size(), 12u);  // four a round, and nothing made of pieces
    for (size_t i = 0; i < 3; ++i) {
        // Each round logs SetLinzInfo, GetLinzInfo, SetBranchInfo and GetBranchInfo in that order,
        // so round i's SetLinzInfo (SUB 0x33) is entry 4 * i.
        EXPECT_EQ(requests[4 * i].Sub(), 0x33);
        EXPECT_EQ(requests[4 * i].Payload(), sent[i]);
    }
}

}  // namespace
