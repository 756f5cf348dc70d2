// The line commands of the control channel.
#include <gtest/gtest.h>

#include "sim/control_command.h"
#include "sim/fault_plan.h"

namespace {

TEST(ControlCommand, TouchCommandsWithTheirDefaults)
{
    ControlCommand c;
    std::string error;
    // The same command object and error string are parsed into line after line, so each group of
    // checks looks only at the fields its own line sets; a bare touch takes X and Y, and contact,
    // report count and rate fall back to 0 and the DEFAULT_ constants.
    ASSERT_EQ(ParseControlLine("touch 100 200", c, error), 1) << error;
    EXPECT_EQ(c.m_Kind, ControlCommand::ACTION);
    EXPECT_EQ(c.m_Action.m_Kind, TouchAction::PRESS);
    EXPECT_EQ(c.m_Action.m_Contact, 0);
    EXPECT_EQ(c.m_Action.m_X, 100);
    EXPECT_EQ(c.m_Action.m_Y, 200);
    EXPECT_EQ(c.m_Action.m_Reports, DEFAULT_PRESS_REPORTS);
    EXPECT_EQ(c.m_Action.m_Rate, DEFAULT_REPORT_RATE);

    // Spaces around and between words are ignored, and 0x10 is read as hexadecimal 16; the contact
    // form puts the contact id first, then X, Y, report count and rate.
    ASSERT_EQ(ParseControlLine("  contact 31 0x10 2047 5 400 ", c, error), 1) << error;
    EXPECT_EQ(c.m_Action.m_Contact, 31);
    EXPECT_EQ(c.m_Action.m_X, 16);
    EXPECT_EQ(c.m_Action.m_Y, 2047);
    EXPECT_EQ(c.m_Action.m_Reports, 5);
    EXPECT_EQ(c.m_Action.m_Rate, 400);

    // stroke takes a contact, a start point, an end point and a report count: contact 2 moves from
    // (10, 20) to (30, 40) over 7 reports.
    ASSERT_EQ(ParseControlLine("stroke 2 10 20 30 40 7", c, error), 1) << error;
    EXPECT_EQ(c.m_Action.m_Kind, TouchAction::STROKE);
    EXPECT_EQ(c.m_Action.m_X2, 30);
    EXPECT_EQ(c.m_Action.m_Y2, 40);
    EXPECT_EQ(c.m_Action.m_Reports, 7);

    // A report's last word is up or down; up leaves m_Down false.
    ASSERT_EQ(ParseControlLine("report 4 1 2 up", c, error), 1) << error;
    EXPECT_EQ(c.m_Action.m_Kind, TouchAction::REPORT);
    EXPECT_FALSE(c.m_Action.m_Down);

    // calibrate's four numbers fill, in order, the point count, the reports per point, the rate
    // and the gap in milliseconds.
    ASSERT_EQ(ParseControlLine("calibrate 25 80 1000 50", c, error), 1) << error;
    EXPECT_EQ(c.m_Action.m_Kind, TouchAction::CALIBRATE);
    EXPECT_EQ(c.m_Action.m_Points, 25);
    EXPECT_EQ(c.m_Action.m_Reports, 80);
    EXPECT_EQ(c.m_Action.m_Rate, 1000);
    EXPECT_EQ(c.m_Action.m_GapMs, 50);

    // wait-format takes a whole 32-bit word, here one with its top bit set.
    ASSERT_EQ(ParseControlLine("wait-format 0x80000003", c, error), 1) << error;
    EXPECT_EQ(c.m_Action.m_Kind, TouchAction::WAIT_FORMAT);
    EXPECT_EQ(c.m_Action.m_Format, 0x80000003u);
}

// Lines that are not touch actions: empty, all-space and comment lines parse successfully as
// NOTHING, and sleep counts as an ACTION even for 0.
TEST(ControlCommand, OtherCommandsAndBlankLines)
{
    struct Case {
        const char* line;
        ControlCommand::Kind kind;
    } cases[] = {
        {"", ControlCommand::NOTHING},          {"   ", ControlCommand::NOTHING},
        {"# a comment", ControlCommand::NOTHING}, {"fault late 30", ControlCommand::FAULT},
        {"cancel", ControlCommand::CANCEL},     {"status", ControlCommand::STATUS},
        {"quit", ControlCommand::QUIT},         {"sleep 0", ControlCommand::ACTION},
    };
    // Each case gets a fresh command and error string, so a kind left over from an earlier line
    // cannot make a case pass.
    for (const Case& c : cases) {
        ControlCommand command;
        std::string error;
        EXPECT_EQ(ParseControlLine(c.line, command, error), 1) << c.line << ": " << error;
        EXPECT_EQ(command.m_Kind, c.kind) << c.line;
    }
}

// Each line must return 0 and leave a message: missing or extra words, a rate of 0, 16384 (one
// past the 14-bit 16383), contact 32 (ids end at 31), 0x100000000 (one past 32 bits), any sign,
// fractions, exponents, bad keywords and unknown commands.
TEST(ControlCommand, BadLinesAreRefusedWithAMessage)
{
    const char* lines[] = {
        "touch",                  // no position
        "touch 100",              // no Y
        "touch 100 200 5 0",      // a rate of 0
        "touch 16384 0",          // beyond 14 bits
        "touch -1 0",
        "touch -0 0",             // no minus sign where no value is negative
        "touch 1 +5",             // no plus sign
        "touch 1.0 2",            // no fraction
        "touch 1e3 2",
        "sleep +1",
        "contact +0 1 1",
        "calibrate +9",
        "wait-format +0x80000003",
        "touch 1 2 3 4 5",        // one word too many
        "contact 32 1 1",         // no such contact id
        "report 0 1 2 sideways",
        "report 0 1 2",
        "calibrate 5",
        "calibrate",
        "wait-format",
        "wait-format 0x100000000",
        "wait-format -1",
        "sleep soon",
        "status now",
        "jump 1 2",
    };
    for (const char* line : lines) {
        ControlCommand command;
        std::string error;
        EXPECT_EQ(ParseControlLine(line, command, error), 0) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

// Only 0x switches the base: 0102 is 102, 010 is 10, 08 (no octal number) is 8, and the rate 0x0A
// is 10.
TEST(ControlCommand, NumbersWithALeadingZeroAreDecimal)
{
    ControlCommand c;
    std::string error;
    ASSERT_EQ(ParseControlLine("touch 0102 010 08 0x0A", c, error), 1) << error;
    EXPECT_EQ(c.m_Action.m_X, 102);
    EXPECT_EQ(c.m_Action.m_Y, 10);
    EXPECT_EQ(c.m_Action.m_Reports, 8);
    EXPECT_EQ(c.m_Action.m_Rate, 10);
    ASSERT_EQ(ParseControlLine("contact 031 0 0", c, error), 1) << error;
    EXPECT_EQ(c.m_Action.m_Contact, 31);
    // In octal 032 would be 26, a valid contact id; read as decimal it is 32, past 31, and
    // refused.
    EXPECT_EQ(ParseControlLine("contact 032 0 0", c, error), 0);  // 32, not 26
}

// A word of a refused line is quoted with each byte outside printable ASCII written as a
// backslash, x and two uppercase hex digits, and a word longer than 40 bytes is cut to its first
// 40 followed by ... and its length in bytes.
TEST(ControlCommand, WordsOfABadLineAreEchoedEscapedAndCut)
{
    const std::string longWord(5000, 'w');
    struct Case {
        std::string line;
        std::string says;
    } cases[] = {
        {"jump\x1b[2J 1", "unknown command 'jump\\x1B[2J' (touch,"},
        {"touch 1\x07 2", "X must be a number from 0 to 16383, not '1\\x07'"},
        {"touch 1 2 3 4 \x9b" "31m", "touch: unexpected '\\x9B31m'"},
        {"wait-format 0x8\x01", "wait-format: '0x8\\x01' is not a 32-bit word"},
        {longWord, "unknown command '" + std::string(40, 'w') + "'... (5000 bytes) (touch,"},
        {"sleep " + longWord, "not '" + std::string(40, 'w') + "'... (5000 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ControlCommand command;
        std::string error;
        EXPECT_EQ(ParseControlLine(c.line, command, error), 0);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // However long the line, the message stays under 200 bytes and holds only bytes from 0x20
        // to 0x7E.
        EXPECT_LT(error.size(), 200u);
        for (char ch : error)
            EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << static_cast<int>(static_cast<unsigned char>(ch));
    }
    SimFaults faults;
    std::string error;
    // The fault parser escapes an unknown kind the same way; rfind from position 0 matches only at
    // the start, so this checks that the message begins with the quoted text.
    EXPECT_EQ(ApplyFaultCommand({"loud\x1b"}, FAULT_COMMAND, faults, error), 0);
    EXPECT_EQ(error.rfind("fault: unknown kind 'loud\\x1B';", 0), 0u) << error;
}

}  // namespace
