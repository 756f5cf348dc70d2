#include "sim/number_text.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A hexadecimal number starts with 0x or 0X after its sign.
bool IsHexadecimal(const std::string& text, size_t start)
{
    return text.size() - start > 1 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X');
}

}  // namespace

int ParseWholeNumber(const std::string& text, long long low, long long high, long long& value)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        if (low >= 0)
            return 0;  // no sign where no negative value is allowed, not even -0
        ++i;
    }
    unsigned base = 10;
    if (IsHexadecimal(text, i)) {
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
        if (IsDecimalDigit(static_cast<char>(c)))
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

int ParseFractionalNumber(const std::string& text, double low, double high, double& value)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative && !(low < 0))
        return 0;
    const size_t start = negative ? 1 : 0;
    double v;
    if (IsHexadecimal(text, start)) {
        long long whole = 0;
        if (!ParseWholeNumber(text, LLONG_MIN, LLONG_MAX, whole))
            return 0;
        v = static_cast<double>(whole);
    } else {
        // Digits, then at most one point with digits on both sides of it.
        size_t i = start;
        while (i < text.size() && IsDecimalDigit(text[i]))
            ++i;
        if (i == start)
            return 0;
        if (i < text.size() && text[i] == '.') {
            const size_t point = ++i;
            while (i < text.size() && IsDecimalDigit(text[i]))
                ++i;
            if (i == point)
                return 0;
        }
        if (i != text.size())
            return 0;
        // Only digits and one point are left for strtod, which the simulator
        // runs in the C locale: no exponent, no hexadecimal float, no blank.
        v = std::strtod(text.c_str(), nullptr);
    }
    if (!std::isfinite(v) || v < low || v > high)
        return 0;
    value = v;
    return 1;
}
