// Which requests a fault drops, holds or bends.
#include <gtest/gtest.h>

#include "sim/fault_plan.h"

namespace {

// The tests use these as distinct requests; kWriteWord5 and kWriteWord6 differ only in their
// second byte, so a fault tied to one address can tell the two apart.
const std::vector<uint8_t> kSetFormat = {0x00, 0x3D, 0x01, 0x00, 0x00, 0x80};
const std::vector<uint8_t> kGetRect = {0x00, 0x3F};
const std::vector<uint8_t> kReadWord5 = {0x43, 0x05};
const std::vector<uint8_t> kWriteWord5 = {0x42, 0x05, 0x34, 0x12};
const std::vector<uint8_t> kWriteWord6 = {0x42, 0x06, 0x34, 0x12};

TEST(FaultPlan, WithoutFaultsEveryRequestIsAnsweredAtOnce)
{
    // A default-constructed plan has no faults set, so each decision must be an immediate answer
    // with no delay and no bent reply.
    CFaultPlan plan;
    for (const auto& r : {kSetFormat, kGetRect, kReadWord5, kWriteWord5}) {
        FaultDecision d = plan.Decide(r);
        EXPECT_TRUE(d.m_Answer);
        EXPECT_EQ(d.m_DelayMs, 0);
        EXPECT_FALSE(d.m_WrongSub);
        EXPECT_FALSE(d.m_ShortGet);
    }
}

TEST(FaultPlan, SilentDropsEverything)
{
    CFaultPlan plan;
    // Faults are set directly on the public m_Faults, and Decide reads them on each call; here
    // even the repeated kSetFormat at the end is still dropped.
    plan.m_Faults.m_Silent = true;
    for (const auto& r : {kSetFormat, kGetRect, kReadWord5, kSetFormat})
        EXPECT_FALSE(plan.Decide(r).m_Answer);
}

TEST(FaultPlan, SecondTryAnswersOnlyTheRepeatOfTheSameRequest)
{
    CFaultPlan plan;
    // With m_SecondTry the plan keeps state between calls: it answers a request only when the
    // request just before it was the same, and an answered pair does not count toward the next
    // one.
    plan.m_Faults.m_SecondTry = true;
    EXPECT_FALSE(plan.Decide(kSetFormat).m_Answer);
    EXPECT_TRUE(plan.Decide(kSetFormat).m_Answer);
    // The next request starts over: its first try is ignored again.
    EXPECT_FALSE(plan.Decide(kSetFormat).m_Answer);
    // A different request in between does not count as the second try.
    EXPECT_FALSE(plan.Decide(kGetRect).m_Answer);
    // kGetRect broke the pair, so this kSetFormat is again a first try, and only its immediate
    // repeat is answered.
    EXPECT_FALSE(plan.Decide(kSetFormat).m_Answer);
    EXPECT_TRUE(plan.Decide(kSetFormat).m_Answer);
}

TEST(FaultPlan, EepromFailHitsReadsAndWritesOfItsAddressOnly)
{
    CFaultPlan plan;
    // Address 5 drops both the read and the write aimed at it, while the write to 6 still gets an
    // answer.
    plan.m_Faults.m_EepromFailAddress = 5;
    EXPECT_FALSE(plan.Decide(kReadWord5).m_Answer);
    EXPECT_FALSE(plan.Decide(kWriteWord5).m_Answer);
    EXPECT_TRUE(plan.Decide(kWriteWord6).m_Answer);
    // A control request whose SUB happens to equal the address is not an EEPROM request.
    plan.m_Faults.m_EepromFailAddress = 0x3F;
    EXPECT_TRUE(plan.Decide(kGetRect).m_Answer);
}

TEST(FaultPlan, LateWrongSubAndShortGetBendTheAnswer)
{
    CFaultPlan plan;
    // All three reply faults are set together to show they combine: the answer still goes out,
    // with the 250 ms delay and both bent-reply flags at once.
    plan.m_Faults.m_LateMs = 250;
    plan.m_Faults.m_WrongSub = true;
    plan.m_Faults.m_ShortGet = true;
    FaultDecision d = plan.Decide(kGetRect);
    EXPECT_TRUE(d.m_Answer);
    EXPECT_EQ(d.m_DelayMs, 250);
    EXPECT_TRUE(d.m_WrongSub);
    EXPECT_TRUE(d.m_ShortGet);
}

TEST(FaultPlan, FaultCommands)
{
    struct Case {
        std::vector<std::string> words;
        bool ok;
        const char* described;  // Describe() after applying to no faults
    } cases[] = {
        {{"silent"}, true, "silent"},
        {{"late", "120"}, true, "late 120 ms"},
        {{"second-try"}, true, "second-try"},
        {{"wrong-sub"}, true, "wrong-sub"},
        {{"short-get"}, true, "short-get"},
        {{"eeprom-fail", "63"}, true, "eeprom-fail 63"},
        {{"none"}, true, "none"},
        {{}, false, ""},
        {{"late"}, false, ""},
        {{"late", "-1"}, false, ""},
        {{"late", "ten"}, false, ""},
        {{"eeprom-fail", "256"}, false, ""},
        {{"silent", "now"}, false, ""},
        {{"noisy"}, false, ""},
    };
    // Each case starts from a fresh SimFaults, so Describe shows only what that one command set;
    // for example, late 120 yields "late 120 ms", and none on an empty set yields "none".
    for (const Case& c : cases) {
        SimFaults faults;
        std::string error;
        // The result is 1 when the words are accepted and 0 when refused, and a refusal must leave
        // a non-empty message in error.
        const int result = ApplyFaultCommand(c.words, FAULT_COMMAND, faults, error);
        // The words are joined with spaces so that a failing case names its command in the trace.
        std::string all;
        for (const auto& w : c.words)
            all += w + " ";
        SCOPED_TRACE(all);
        EXPECT_EQ(result, c.ok ? 1 : 0);
        if (c.ok)
            EXPECT_EQ(faults.Describe(), c.described);
        else
            EXPECT_FALSE(error.empty());
    }
}

// A refusal carries one prefix, the command's or the option's, and lists the
// kinds as they are written there.
TEST(FaultPlan, ARefusalSpeaksAsTheFaultWasGiven)
{
    struct Case {
        std::vector<std::string> words;
        FaultSyntax syntax;
        const char* says;
    } cases[] = {
        {{"bogus"}, FAULT_COMMAND,
         "fault: unknown kind 'bogus'; the kinds are silent, late MS, second-try, wrong-sub, short-get, "
         "eeprom-fail ADDR or none"},
        {{"bogus"}, FAULT_OPTION,
         "--fault: unknown kind 'bogus'; the kinds are silent, late:MS, second-try, wrong-sub, short-get, "
         "eeprom-fail:ADDR or none"},
        {{}, FAULT_COMMAND,
         "fault: which one? silent, late MS, second-try, wrong-sub, short-get, eeprom-fail ADDR or none"},
        {{"late", "x"}, FAULT_COMMAND, "fault late: MS must be a number of milliseconds, 0 to 60000"},
        {{"late", "x"}, FAULT_OPTION, "--fault late: MS must be a number of milliseconds, 0 to 60000"},
        {{"eeprom-fail", "256"}, FAULT_OPTION, "--fault eeprom-fail: ADDR must be an EEPROM address, 0 to 255"},
        {{"silent", "1"}, FAULT_OPTION, "--fault silent: takes no argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        SimFaults faults;
        std::string error;
        EXPECT_EQ(ApplyFaultCommand(c.words, c.syntax, faults, error), 0);
        EXPECT_EQ(error, c.says);
        // A refusal must set no fault, even when the kind word itself was valid, as with late x or
        // silent 1.
        EXPECT_FALSE(faults.Any());
    }
}

TEST(FaultPlan, NoneClearsEveryFault)
{
    SimFaults faults;
    std::string error;
    // Commands add to the set rather than replace it: after silent and then eeprom-fail 3,
    // Describe lists both, joined by a comma.
    ASSERT_EQ(ApplyFaultCommand({"silent"}, FAULT_COMMAND, faults, error), 1);
    ASSERT_EQ(ApplyFaultCommand({"eeprom-fail", "3"}, FAULT_COMMAND, faults, error), 1);
    EXPECT_EQ(faults.Describe(), "silent, eeprom-fail 3");
    // none empties the whole set in one command, so Any then reports that no fault is left.
    ASSERT_EQ(ApplyFaultCommand({"none"}, FAULT_COMMAND, faults, error), 1);
    EXPECT_FALSE(faults.Any());
}

}  // namespace
