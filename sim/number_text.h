// Whole numbers in the simulator's command line, its control commands and its
// EEPROM file.
#ifndef SIM_NUMBER_TEXT_H
#define SIM_NUMBER_TEXT_H

#include <string>

// text as a whole number, nothing else in it: an optional sign, then
// hexadecimal digits after 0x (or 0X), or decimal digits. A leading zero does
// not make a number octal: 0102 is one hundred and two. 1 with value set when
// the number lies within low..high; else 0 and value untouched.
int ParseWholeNumber(const std::string& text, long long low, long long high, long long& value);

#endif
