// The request table looked up by the bytes of a request, as the substitute
// daemon does. The bytes of each request are checked on the wire by
// requests_test.cpp; here: every row is found again by its own bytes and by
// nothing else, EEPROM rows at any address.
#include <gtest/gtest.h>

#include "port/protocol.h"

namespace {

TEST(ProtocolTable, EveryRequestIsFoundByItsOwnBytesAlone)
{
    for (const ProtocolRow& row : kProtocol) {
        SCOPED_TRACE(row.m_Name);
        EXPECT_EQ(&row, &ProtocolRowFor(row.m_Op));
        if (row.m_SubIsAddress) {
            for (int address : {0, 5, 63, 64, 0xC8, 0xFF})
                EXPECT_EQ(&row, FindProtocolRequest(row.m_Cmd, static_cast<uint8_t>(address))) << address;
        } else {
            EXPECT_EQ(&row, FindProtocolRequest(row.m_Cmd, row.m_Sub));
        }
    }
    // No two rows share their request bytes: with CMD 0x00 every SUB maps to
    // at most one row.
    for (int sub = 0; sub < 256; ++sub) {
        int rows = 0;
        for (const ProtocolRow& row : kProtocol)
            rows += row.m_Cmd == PROTO_CMD_CONTROL && row.m_Sub == sub;
        EXPECT_LE(rows, 1) << sub;
    }
}

TEST(ProtocolTable, BytesOfNoRequestFindNothing)
{
    struct Case {
        uint8_t cmd, sub;
    } const cases[] = {
        {0x00, 0x3A},  // between the hold pair
        {0x00, 0x3E},  // a reply SUB, not a request SUB
        {0x00, 0x41}, {0x00, 0x42}, {0x00, 0x49}, {0x00, 0x30}, {0x01, 0x31}, {0x58, 0x05}, {0x0A, 0x02},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nullptr, FindProtocolRequest(c.cmd, c.sub)) << int(c.cmd) << " " << int(c.sub);
}

}  // namespace
