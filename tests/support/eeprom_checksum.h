// The checksum of the controller's EEPROM image as the tests work it out:
// apart from the tool's and the simulator's own, so that it checks both.
#ifndef TESTS_SUPPORT_EEPROM_CHECKSUM_H
#define TESTS_SUPPORT_EEPROM_CHECKSUM_H

#include <cstdint>
#include <vector>

// 0x55 plus words 0-62, modulo 2^16: what word 63 of a good image holds.
uint16_t ImageChecksum(const uint16_t words[64]);
uint16_t ImageChecksum(const std::vector<uint16_t>& words);

#endif
