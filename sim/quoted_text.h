// Text from outside (a command word, an option, a token of the EEPROM file)
// as the simulator's messages show it: in quotes, every byte outside printable
// ASCII written as \xNN (a backslash as \\), so that a control byte reaches no
// terminal raw, and cut after QUOTED_TEXT_MAX_BYTES bytes with a mark that
// gives the whole length, so that a runaway line does not flood the screen.
//
//   Quoted("jump")             'jump'
//   Quoted("a\x1b[2Jb")        'a\x1B[2Jb'
//   Quoted(5000 times "x")     'xxx...x'... (5000 bytes)
#ifndef SIM_QUOTED_TEXT_H
#define SIM_QUOTED_TEXT_H

#include <cstddef>
#include <string>

enum { QUOTED_TEXT_MAX_BYTES = 40 };

std::string Quoted(const std::string& text);

// The same for a text of which only the start is at hand: the cut mark gives
// wholeBytes, the length of the whole text.
std::string Quoted(const std::string& start, size_t wholeBytes);

#endif
