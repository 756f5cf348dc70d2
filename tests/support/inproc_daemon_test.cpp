// The in-process stand-in answers through the substitute daemon's controller
// model: what that controller leaves unanswered, the stand-in leaves
// unanswered too, and its state stays as it was. Its answers come in the
// order of the requests, so the reply to a last, valid request shows that
// nothing came for the ones before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "tests/port/port_fixture.h"
#include "tests/support/wait_until.h"

namespace {

// Everything the stand-in has written into the daemon-to-tool ring once at
// least `count` bytes are there (or 5 s have passed).
std::vector<uint8_t> ReadAtLeast(CPort& port, size_t count)
{
    std::vector<uint8_t> got;
    WaitUntil(
        [&] {
            // Whatever has come so far, without reading past the count.
            while (got.size() < count) {
                uint8_t in[64];
                int n = port.Read(in, sizeof in);
                if (n <= 0)
                    return false;
                got.insert(got.end(), in, in + n);
            }
            return true;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(1));
    return got;
}

struct Unanswered {
    const char* what;
    std::vector<uint8_t> packet;
};

TEST(InprocDaemon, WhatTheControllerModelLeavesUnansweredGetsNoReply)
{
    const Unanswered cases[] = {
        {"EEPROM read beyond the 64-word image", {0x0A, 0x02, 0x43, 0x40}},
        {"EEPROM write beyond the image", {0x0A, 0x04, 0x42, 0x40, 0x01, 0x02}},
        {"EEPROM write without its value", {0x0A, 0x03, 0x42, 0x05, 0x01}},
        {"SetBranchInfo one byte short", {0x0A, 0x05, 0x00, 0x3D, 0x01, 0x00, 0x00}},
        {"SetCalInfo one byte short", {0x0A, 0x11, 0x00, 0x31, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"a SUB that no request has", {0x0A, 0x02, 0x00, 0x3A}},
        {"a packet without a SUB byte", {0x0A, 0x01, 0x43}},
    };
    const std::vector<uint8_t> sync = {0x0A, 0x02, 0x00, 0x43};
    for (const Unanswered& c : cases) {
        SCOPED_TRACE(c.what);
        InprocDaemon daemon;
        ASSERT_TRUE(daemon.ok());
        const tagCalInfo before = daemon.CalInfo();
        const uint16_t word5 = daemon.Eeprom(5);
        CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
        port.Open();
        std::vector<uint8_t> bytes = c.packet;
        ASSERT_EQ(static_cast<int>(bytes.size()), port.Write(bytes.data(), static_cast<int>(bytes.size())));
        bytes = sync;
        ASSERT_EQ(4, port.Write(bytes.data(), 4));

        EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x02, 0x00, 0x3B}), ReadAtLeast(port, 4));
        ASSERT_EQ(2u, daemon.RequestCount());
        EXPECT_EQ(c.packet, daemon.Requests()[0].raw) << "recorded as it came";
        EXPECT_TRUE(daemon.BranchHistory().empty());
        const tagCalInfo after = daemon.CalInfo();
        EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
        EXPECT_EQ(word5, daemon.Eeprom(5));
    }
}

// A scripted reply still answers what the controller would not, so the port's
// side of such a reply stays testable.
TEST(InprocDaemon, AScriptedReplyAnswersBeyondTheModel)
{
    InprocDaemon daemon;
    ASSERT_TRUE(daemon.ok());
    daemon.SetReplyFor(0x43, 0x40, {0x0A, 0x04, 0x43, 0x40, 0xFF, 0xFF});
    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    ASSERT_EQ(1, port.StartReadThread());
    unsigned short value = 0;
    ASSERT_EQ(1, port.GetEEPROM(64, &value));
    EXPECT_EQ(0xFFFF, value);
}

}  // namespace
