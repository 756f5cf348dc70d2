// The simulator's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_options.h"

namespace {

int Parse(std::vector<std::string> args, SimOptions& options, std::string& error)
{
    args.insert(args.begin(), "tessiva-sim");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return ParseSimOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

TEST(SimOptions, Defaults)
{
    SimOptions o;
    std::string error;
    ASSERT_EQ(Parse({}, o, error), 1) << error;
    EXPECT_EQ(o.m_DeviceCount, 1);
    EXPECT_EQ(o.m_TableCount, 1);
    EXPECT_EQ(o.m_Device[0].m_NodeName, "/dev/ttyS0");
    EXPECT_EQ(o.m_Device[0].m_User2DaemonKey, 20100105);
    EXPECT_EQ(o.m_Device[0].m_Daemon2UserKey, 20100106);
    EXPECT_EQ(o.m_Device[0].m_User2DaemonSize, 4108u);
    EXPECT_EQ(o.m_Rect.m_Mode, 0);
    EXPECT_FALSE(o.m_Faults.Any());
    EXPECT_FALSE(o.m_Panel.m_SwapXY);
    EXPECT_TRUE(o.m_ReadStdin);
}

TEST(SimOptions, EveryOptionTakesItsValue)
{
    SimOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--devices", "2", "--node", "/dev/hidraw3", "--node2", "/dev/ttyUSB0", "--keys", "0x100,0x101",
                     "--keys2", "300,301", "--sizes", "133,140", "--count", "3", "--version", "2.5", "--area", "9",
                     "--rect", "512,1536,256,1792", "--screen", "1", "--panel-x", "7.5,300", "--panel-y",
                     "-7.5,16000,20", "--raw-y-down", "--swap-xy", "--fault", "late:200", "--fault", "eeprom-fail:9",
                     "--settle", "50", "--slot0-defect", "long-name", "--no-stdin"},
                    o, error),
              1)
        << error;
    EXPECT_EQ(o.m_DeviceCount, 2);
    EXPECT_EQ(o.m_Device[0].m_NodeName, "/dev/hidraw3");
    EXPECT_EQ(o.m_Device[1].m_NodeName, "/dev/ttyUSB0");
    EXPECT_EQ(o.m_Device[0].m_User2DaemonKey, 0x100);
    EXPECT_EQ(o.m_Device[1].m_Daemon2UserKey, 301);
    EXPECT_EQ(o.m_Device[0].m_User2DaemonSize, 133u);
    EXPECT_EQ(o.m_Device[0].m_Daemon2UserSize, 140u);
    EXPECT_EQ(o.m_TableCount, 3);
    EXPECT_EQ(o.m_VersionMajor, 2);
    EXPECT_EQ(o.m_VersionMinor, 5);
    EXPECT_EQ(o.m_Rect.m_Mode, 9);
    EXPECT_EQ(o.m_Rect.m_Left, 512);
    EXPECT_EQ(o.m_Rect.m_Right, 1536);
    EXPECT_EQ(o.m_Rect.m_Top, 256);
    EXPECT_EQ(o.m_Rect.m_Bottom, 1792);
    EXPECT_EQ(o.m_ScreenNo, 1);
    EXPECT_DOUBLE_EQ(o.m_Panel.m_X.m_Scale, 7.5);
    EXPECT_DOUBLE_EQ(o.m_Panel.m_Y.m_Bow, 20);
    EXPECT_FALSE(o.m_Panel.m_RawYUp);
    EXPECT_TRUE(o.m_Panel.m_SwapXY);
    EXPECT_EQ(o.m_Faults.m_LateMs, 200);
    EXPECT_EQ(o.m_Faults.m_EepromFailAddress, 9);
    EXPECT_EQ(o.m_SettleMs, 50);
    EXPECT_EQ(o.m_Slot0Defect, SLOT_DEFECT_LONG_NAME);
    EXPECT_FALSE(o.m_ReadStdin);
}

TEST(SimOptions, TheTableCountFollowsTheDevicesUnlessGiven)
{
    SimOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--devices", "0"}, o, error), 1);
    EXPECT_EQ(o.m_TableCount, 0);
    ASSERT_EQ(Parse({"--devices", "2"}, o, error), 1);
    EXPECT_EQ(o.m_TableCount, 2);
}

TEST(SimOptions, BadCommandLinesAreRefusedWithAMessage)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--devices", "3"},
        {"--devices", "-1"},
        {"--node", ""},
        {"--node", std::string(64, 'n')},
        {"--keys", "5"},
        {"--keys", "0,7"},
        {"--keys", "20100104,7"},             // the table's own key
        {"--keys", "7,7"},                    // one key for two segments
        {"--devices", "2", "--keys2", "20100105,9"},  // clashes with device 1
        {"--sizes", "4108"},
        {"--sizes", "4108,0x1000001"},        // beyond 16 MiB
        {"--version", "2"},
        {"--rect", "1,2,3"},
        {"--screen", "256"},
        {"--screen", "+8"},                   // no plus sign
        {"--screen", "-0"},                   // no minus sign where no value is negative
        {"--screen", " 8"},
        {"--area", "x"},
        {"--area", "10"},                     // modes are 0 to 9
        {"--area", "-1"},
        {"--area", "0x7FFFFFFF"},
        {"--devices", "+1"},
        {"--settle", "+5"},
        {"--sizes", "+4108,18"},
        {"--keys", "+5,6"},
        {"--fault", "late:+5"},
        {"--panel-x", "1"},
        {"--panel-x", " 1,0"},                // no blanks
        {"--panel-x", "1, 0"},
        {"--panel-x", "1.5e0,0"},             // no exponent
        {"--panel-x", "0x1p0,0"},             // no hexadecimal float
        {"--panel-y", "+1,0"},
        {"--fault", "loud"},
        {"--fault", "late"},
        {"--slot0-defect", "bent"},
        {"--devices", "0", "--slot0-defect", "long-name"},
        {"--settle", "-5"},
        {"--no-stdin", "--exit-on-eof"},
        {"--bogus"},
        {"--log"},
        {"stray"},
    };
    for (const auto& args : cases) {
        SimOptions o;
        std::string error;
        std::string all;
        for (const auto& a : args)
            all += a + " ";
        EXPECT_EQ(Parse(args, o, error), 0) << all;
        EXPECT_FALSE(error.empty()) << all;
    }
}

TEST(SimOptions, EachRingMustHoldTheLongestPacketThatTravelsThroughIt)
{
    // The tool-to-daemon ring takes SetLinzInfo whole: 12 header bytes, 120
    // request bytes and the byte the ring keeps free. The daemon-to-tool ring
    // takes the answer to GetLinzInfo whole: 12 + 120 + 1 as well.
    struct Case {
        std::vector<std::string> args;
        bool good;
        const char* says;  // in the message of a refusal
    } cases[] = {
        {{"--sizes", "133,133"}, true, ""},
        {{"--devices", "2", "--sizes2", "133,133"}, true, ""},
        {{"--sizes", "132,4108"}, false, "--sizes: the tool-to-daemon segment needs at least 133 bytes, not 132"},
        {{"--sizes", "18,4108"}, false, "the tool's longest request whole (SetLinzInfo, 120 bytes)"},
        {{"--devices", "2", "--sizes2", "132,4108"}, false, "--sizes2: the tool-to-daemon segment needs at least 133"},
        {{"--sizes", "4108,132"}, false, "--sizes: the daemon-to-tool segment needs at least 133 bytes, not 132"},
        // One point packet fits, but neither the area's answer nor an EEPROM word's.
        {{"--sizes", "4108,18"}, false, "the longest answer whole (to GetLinzInfo, 120 bytes)"},
        {{"--sizes", "4108,0"}, false, "--sizes: the daemon-to-tool segment needs at least 133 bytes, not 0"},
        {{"--devices", "2", "--sizes2", "4108,132"}, false, "--sizes2: the daemon-to-tool segment needs at least 133"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        SimOptions o;
        std::string error;
        EXPECT_EQ(Parse(c.args, o, error), c.good ? 1 : 0) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(SimOptions, ARefusalNamesTheOptionAsGiven)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--node", std::string(64, 'n')}, "--node: the node name must have 1 to 63 characters"},
        {{"--node2", std::string(64, 'n')}, "--node2: the node name must have 1 to 63 characters"},
        {{"--node2", ""}, "--node2: the node name must have 1 to 63 characters"},
        {{"--keys", "0,7"}, "--keys: give two non-zero 32-bit keys"},
        {{"--keys2", "0,7"}, "--keys2: give two non-zero 32-bit keys"},
        {{"--area", "10"}, "--area: must be 0 to 9"},
        // The keys, checked alike for either device: the message names the
        // option that gave the key at fault, and the other device's option.
        {{"--keys", "7,7"}, "--keys: every FIFO segment needs a key of its own; 7 is given twice"},
        {{"--devices", "2", "--keys2", "8,8"}, "--keys2: every FIFO segment needs a key of its own; 8 is given twice"},
        {{"--keys", "9,20100104"}, "--keys: 20100104 is the device table's own key"},
        {{"--devices", "2", "--keys2", "20100104,9"}, "--keys2: 20100104 is the device table's own key"},
        {{"--devices", "2", "--keys2", "20100105,9"},
         "--keys2: every FIFO segment needs a key of its own; 20100105 is a key of device 1 by default (--keys "
         "gives it others)"},
        {{"--devices", "2", "--keys", "9,20100108"},
         "--keys: every FIFO segment needs a key of its own; 20100108 is a key of device 2 by default (--keys2 "
         "gives it others)"},
        {{"--devices", "2", "--keys", "5,6", "--keys2", "7,5"},
         "--keys: every FIFO segment needs a key of its own; 5 is a key of device 2 (--keys2)"},
        // The options of a device need that device, whatever their values.
        {{"--keys2", "300,301"}, "--keys2 needs two devices (--devices 2)"},
        {{"--keys2", "20100104,9"}, "--keys2 needs two devices (--devices 2)"},
        {{"--sizes2", "4108,4108"}, "--sizes2 needs two devices (--devices 2)"},
        {{"--node2", "/dev/ttyS4", "--devices", "1"}, "--node2 needs two devices (--devices 2)"},
        {{"--devices", "0", "--keys", "5,6"}, "--keys needs at least one device"},
        {{"--sizes", "4108,4108", "--devices", "0"}, "--sizes needs at least one device"},
        // A fault's own message, with one prefix and the kinds as the option writes them.
        {{"--fault", "bogus"},
         "--fault: unknown kind 'bogus'; the kinds are silent, late:MS, second-try, wrong-sub, short-get, "
         "eeprom-fail:ADDR or none"},
        {{"--fault", "late:x"}, "--fault late: MS must be a number of milliseconds, 0 to 60000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        SimOptions o;
        std::string error;
        EXPECT_EQ(Parse(c.args, o, error), 0);
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
}

TEST(SimOptions, TheOptionsOfTheSecondDeviceMayComeBeforeItsCount)
{
    SimOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--keys2", "300,301", "--sizes2", "133,133", "--node2", "/dev/ttyS4", "--devices", "2"}, o, error),
              1)
        << error;
    EXPECT_EQ(o.m_Device[1].m_User2DaemonKey, 300);
    EXPECT_EQ(o.m_Device[1].m_Daemon2UserSize, 133u);
    EXPECT_EQ(o.m_Device[1].m_NodeName, "/dev/ttyS4");
}

TEST(SimOptions, NegativeNumbersWhereTheyMeanSomething)
{
    SimOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--keys", "-5,-0x10", "--count", "-1", "--version", "-2.-3", "--rect", "-1,2,-3,4",
                     "--panel-x", "-2,4200,-0.5", "--area", "0"},
                    o, error),
              1)
        << error;
    EXPECT_EQ(o.m_Device[0].m_User2DaemonKey, -5);
    EXPECT_EQ(o.m_Device[0].m_Daemon2UserKey, -16);
    EXPECT_EQ(o.m_TableCount, -1);
    EXPECT_EQ(o.m_VersionMajor, -2);
    EXPECT_EQ(o.m_VersionMinor, -3);
    EXPECT_EQ(o.m_Rect.m_Left, -1);
    EXPECT_EQ(o.m_Rect.m_Top, -3);
    EXPECT_DOUBLE_EQ(o.m_Panel.m_X.m_Scale, -2);
    EXPECT_DOUBLE_EQ(o.m_Panel.m_X.m_Bow, -0.5);
}

TEST(SimOptions, NumbersAreDecimalOrHexadecimalNeverOctal)
{
    SimOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--screen", "010", "--keys", "0x100,0101", "--settle", "0500", "--fault", "late:0100"}, o, error), 1)
        << error;
    EXPECT_EQ(o.m_ScreenNo, 10);
    EXPECT_EQ(o.m_Device[0].m_User2DaemonKey, 0x100);
    EXPECT_EQ(o.m_Device[0].m_Daemon2UserKey, 101);
    EXPECT_EQ(o.m_SettleMs, 500);
    EXPECT_EQ(o.m_Faults.m_LateMs, 100);
    // 8 and 9 are digits like any other: no octal error.
    ASSERT_EQ(Parse({"--screen", "09"}, o, error), 1) << error;
    EXPECT_EQ(o.m_ScreenNo, 9);
}

TEST(SimOptions, StrayArgumentsAreEchoedEscaped)
{
    SimOptions o;
    std::string error;
    EXPECT_EQ(Parse({std::string("a\x1b]0;title\x07")}, o, error), 0);
    EXPECT_EQ(error, "unexpected argument 'a\\x1B]0;title\\x07'");
    EXPECT_EQ(Parse({"--bad\r"}, o, error), 0);
    EXPECT_EQ(error, "unknown option '--bad\\x0D'");
    EXPECT_EQ(Parse({"-\x1b"}, o, error), 0);
    EXPECT_EQ(error, "unknown option '-\\x1B'");
}

TEST(SimOptions, HelpIsGoodAndSaysHowToUseIt)
{
    SimOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--help"}, o, error), 1);
    EXPECT_TRUE(o.m_Help);
    const std::string usage = SimUsage();
    for (const char* word : {"--node", "--eeprom", "--log", "--control", "calibrate", "fault"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

}  // namespace
