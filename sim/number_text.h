// Numbers in the simulator's command line, its control commands and its
// EEPROM file. One rule for all of them: decimal digits, or hexadecimal digits
// after 0x (or 0X); a leading minus sign only where a negative value is
// allowed; no plus sign, no blanks, nothing else. A leading zero does not make
// a number octal: 0102 is one hundred and two.
#ifndef SIM_NUMBER_TEXT_H
#define SIM_NUMBER_TEXT_H

#include <string>

// text as a whole number by the rule above; a minus sign is allowed only when
// low is below zero. 1 with value set when the number lies within low..high;
// else 0 and value untouched.
int ParseWholeNumber(const std::string& text, long long low, long long high, long long& value);

// text as a number that may have a fraction: a whole number as above, or
// decimal digits, a point and decimal digits (7.5, -0.25). 1 with value set
// when the number lies within low..high; else 0 and value untouched.
int ParseFractionalNumber(const std::string& text, double low, double high, double& value);

#endif
