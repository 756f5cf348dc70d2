// Text from outside as the simulator's messages echo it.
#include <gtest/gtest.h>

#include "sim/quoted_text.h"

namespace {

TEST(QuotedText, ControlBytesAreEscapedAndLongTextIsCut)
{
    const std::string forty(40, 'x');
    std::string fortyEscapes;
    for (int i = 0; i < 40; ++i)
        fortyEscapes += "\\x1B";
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"jump", "'jump'"},
        {"", "''"},
        {"a\x1b[2Jb", "'a\\x1B[2Jb'"},             // a terminal escape reaches no terminal
        {"bell\x07\r", "'bell\\x07\\x0D'"},
        {std::string("n\0ul", 4), "'n\\x00ul'"},
        {"caf\xc3\xa9", "'caf\\xC3\\xA9'"},          // non-ASCII bytes too
        {"\x7f~ ", "'\\x7F~ '"},
        {"a\\x41", "'a\\\\x41'"},                    // a backslash cannot pass for an escape
        {forty, "'" + forty + "'"},                  // 40 bytes: shown whole
        {forty + "y", "'" + forty + "'... (41 bytes)"},
        {std::string(5000, '\x1b'), "'" + fortyEscapes + "'... (5000 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quoted(c.text), c.shown);
}

TEST(QuotedText, OnlyTheStartAtHandIsCutWithTheWholeLength)
{
    const std::string forty(40, 'z');
    EXPECT_EQ(Quoted(forty, 200000), "'" + forty + "'... (200000 bytes)");
    EXPECT_EQ(Quoted(forty + "more", 5004), "'" + forty + "'... (5004 bytes)");
    EXPECT_EQ(Quoted("abc", 10), "'abc'... (10 bytes)");  // shorter than the cut, yet not whole
    EXPECT_EQ(Quoted("abc", 3), "'abc'");
    EXPECT_EQ(Quoted("\x1b\x1b", 5000), "'\\x1B\\x1B'... (5000 bytes)");
}

}  // namespace
