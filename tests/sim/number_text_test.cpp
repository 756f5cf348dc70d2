// Whole numbers as the simulator's options, commands and EEPROM file give them.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "sim/number_text.h"

namespace {

TEST(NumberText, DecimalOrHexadecimalAndNothingElse)
{
    struct Case {
        const char* text;
        long long low, high;
        bool good;
        long long value;
    } cases[] = {
        {"0102", 0, 0xFFFF, true, 102},    // a leading zero is decimal, not octal (66)
        {"0x66", 0, 0xFFFF, true, 0x66},
        {"0X0066", 0, 0xFFFF, true, 0x66},
        {"0xffff", 0, 0xFFFF, true, 0xFFFF},
        {"08", 0, 0xFFFF, true, 8},        // no octal digit error either
        {"0009", 0, 0xFFFF, true, 9},
        {"0", 0, 0xFFFF, true, 0},
        {"00", 0, 0xFFFF, true, 0},
        {"-1", -5, 5, true, -1},
        {"-0", -5, 5, true, 0},             // a sign where negative values are allowed
        {"-0x10", -100, 0, true, -16},
        {"9223372036854775807", LLONG_MIN, LLONG_MAX, true, LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, true, LLONG_MIN},
        {"0x7FFFFFFFFFFFFFFF", LLONG_MIN, LLONG_MAX, true, LLONG_MAX},
        {"-1", 0, 0xFFFF, false, 0},        // below the range
        {"-0", 0, 255, false, 0},           // no sign where no negative value is allowed
        {"-0x0", 0, 255, false, 0},
        {"+7", -5, 10, false, 0},           // never a plus sign
        {"+8", 0, 255, false, 0},
        {"+0x10", -100, 100, false, 0},
        {"0x10000", 0, 0xFFFF, false, 0},   // above it
        {"9223372036854775808", LLONG_MIN, LLONG_MAX, false, 0},   // overflow
        {"-9223372036854775809", LLONG_MIN, LLONG_MAX, false, 0},
        {"99999999999999999999999", LLONG_MIN, LLONG_MAX, false, 0},
        {"0x10000000000000000", LLONG_MIN, LLONG_MAX, false, 0},
        {"", 0, 10, false, 0},
        {"-", 0, 10, false, 0},
        {"0x", 0, 10, false, 0},
        {"12abc", 0, 1000, false, 0},       // trailing junk
        {"0x1g", 0, 1000, false, 0},
        {"5 ", 0, 10, false, 0},
        {" 5", 0, 10, false, 0},
        {"- 5", -10, 10, false, 0},
        {"\t5", 0, 10, false, 0},
        {"1e3", 0, 10000, false, 0},
        {"1.0", 0, 10, false, 0},
        {"--5", -10, 10, false, 0},
        {"0x-5", -10, 10, false, 0},
        {"0b1", 0, 10, false, 0},
        {"\xd9\xa3", 0, 10, false, 0},      // a digit of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long long value = 4242;
        EXPECT_EQ(ParseWholeNumber(c.text, c.low, c.high, value), c.good ? 1 : 0);
        EXPECT_EQ(value, c.good ? c.value : 4242);  // untouched when refused
    }
}

TEST(NumberText, WholeOrDecimalWithAPointAndNothingElse)
{
    struct Case {
        const char* text;
        double low, high;
        bool good;
        double value;
    } cases[] = {
        {"7.5", -100, 100, true, 7.5},
        {"-0.25", -100, 100, true, -0.25},
        {"1.04", -100, 100, true, 1.04},
        {"0102", -1000, 1000, true, 102},  // decimal, as every number
        {"0102.5", -1000, 1000, true, 102.5},
        {"300", -1000, 1000, true, 300},
        {"0x10", -100, 100, true, 16},      // a whole hexadecimal number
        {"-0x10", -100, 100, true, -16},
        {"-0", -1, 1, true, 0},
        {"100.0", 0, 100, true, 100},
        {"100.5", 0, 100, false, 0},        // beyond the range
        {"-0.5", 0, 100, false, 0},         // no sign where no negative value is allowed
        {"-0", 0, 100, false, 0},
        {"+1", -100, 100, false, 0},
        {" 1", -100, 100, false, 0},
        {"1 ", -100, 100, false, 0},
        {"1.5e0", -100, 100, false, 0},     // no exponent
        {"1e3", -1e9, 1e9, false, 0},
        {"0x1p0", -100, 100, false, 0},     // no hexadecimal float
        {"0x1.8", -100, 100, false, 0},
        {"inf", -1e308, 1e308, false, 0},
        {"nan", -1e308, 1e308, false, 0},
        {".5", -100, 100, false, 0},        // digits on both sides of the point
        {"5.", -100, 100, false, 0},
        {"1.2.3", -100, 100, false, 0},
        {"1,5", -100, 100, false, 0},
        {"", -100, 100, false, 0},
        {"-", -100, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 4242;
        EXPECT_EQ(ParseFractionalNumber(c.text, c.low, c.high, value), c.good ? 1 : 0);
        EXPECT_DOUBLE_EQ(value, c.good ? c.value : 4242);  // untouched when refused
    }
    // A decimal too long for a double is beyond any range.
    double value = 0;
    EXPECT_EQ(ParseFractionalNumber(std::string(400, '9'), -1.7e308, 1.7e308, value), 0);
}

}  // namespace
