#include "sim/number_text.h"

#include <cerrno>
#include <cstdlib>

int ParseWholeNumber(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return 0;
    value = v;
    return 1;
}
