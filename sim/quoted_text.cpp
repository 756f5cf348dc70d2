#include "sim/quoted_text.h"

#include <cstdio>

std::string Quoted(const std::string& text)
{
    const bool cut = text.size() > QUOTED_TEXT_MAX_BYTES;
    const size_t shown = cut ? static_cast<size_t>(QUOTED_TEXT_MAX_BYTES) : text.size();
    std::string out = "'";
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    out += "'";
    if (cut)
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
