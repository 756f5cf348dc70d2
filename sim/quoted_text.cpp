/*
 * Renders outside text for messages in quotes, with unprintable bytes escaped and long text cut.
 * The one-argument form takes the whole text as at hand.
 */
#include "sim/quoted_text.h"

#include <algorithm>
#include <cstdio>

std::string Quoted(const std::string& text)
{
    return Quoted(text, text.size());
}

std::string Quoted(const std::string& start, size_t wholeBytes)
{
    // Cut when the whole is longer than the limit or than the start given: 5000 bytes show 40,
    // then the mark.
    const bool cut = wholeBytes > QUOTED_TEXT_MAX_BYTES || wholeBytes > start.size();
    const size_t shown = std::min({start.size(), wholeBytes, static_cast<size_t>(QUOTED_TEXT_MAX_BYTES)});
    std::string out = "'";
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(start[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            // "\xNN" is four characters plus the terminator, within 8.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    out += "'";
    if (cut)
        out += "... (" + std::to_string(wholeBytes) + " bytes)";
    return out;
}
