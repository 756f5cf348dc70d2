/*
 * 0x55 plus words 0–62, truncated to 16 bits: 0x55 + 0xFFFF gives 0x0054.
 */
#include "tests/support/eeprom_checksum.h"

uint16_t ImageChecksum(const uint16_t words[64])
{
    uint32_t sum = 0x55;
    for (int a = 0; a < 63; ++a)
        sum += words[a];
    return static_cast<uint16_t>(sum);
}

uint16_t ImageChecksum(const std::vector<uint16_t>& words)
{
    return ImageChecksum(words.data());
}
