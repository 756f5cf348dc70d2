#include "sim/number_text.h"

#include <cctype>
#include <climits>

int ParseWholeNumber(const std::string& text, long long low, long long high, long long& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return 0;
    // The magnitude may reach LLONG_MAX, or one more for a negative number.
    const unsigned long long limit = static_cast<unsigned long long>(LLONG_MAX) + (negative ? 1 : 0);
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        else
            return 0;
        if (magnitude > (limit - digit) / base)
            return 0;
        magnitude = magnitude * base + digit;
    }
    long long v;
    if (!negative)
        v = static_cast<long long>(magnitude);
    else if (magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1)
        v = LLONG_MIN;
    else
        v = -static_cast<long long>(magnitude);
    if (v < low || v > high)
        return 0;
    value = v;
    return 1;
}
