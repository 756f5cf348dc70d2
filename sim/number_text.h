// Whole numbers in the simulator's command line and control commands.
#ifndef SIM_NUMBER_TEXT_H
#define SIM_NUMBER_TEXT_H

#include <string>

// text as a whole number in decimal, hexadecimal (0x...) or octal (0...),
// nothing else in it, within low..high: 1 with value set, else 0 and value
// untouched.
int ParseWholeNumber(const std::string& text, long long low, long long high, long long& value);

#endif
