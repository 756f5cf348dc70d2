// The controller's EEPROM image.
#include "calc/eeprom_image.h"

#include <cstring>

#include "calc/corners.h"

namespace {

// True when every word in first..last was read (no read flags: all were).
bool AllRead(const int wordRead[EEPROM_WORDS], int first, int last)
{
    if (wordRead == nullptr)
        return true;
    for (int a = first; a <= last; ++a) {
        if (!wordRead[a])
            return false;
    }
    return true;
}

void PutCorners(const tagCalInfo* corners, uint16_t* words)
{
    int16_t values[8];
    CalInfoToValues(corners, values);
    for (int k = 0; k < 8; ++k)
        words[k] = static_cast<uint16_t>(values[k]);  // the two's-complement pattern
}

}  // namespace

uint16_t EepromChecksum(const uint16_t words[EEPROM_WORDS])
{
    unsigned int sum = EEPROM_CHECKSUM_SEED;
    for (int a = 0; a < EEPROM_CHECKSUM_WORD; ++a)
        sum += words[a];
    return static_cast<uint16_t>(sum & 0xFFFFu);
}

uint16_t PackResidual(int dx, int dy)
{
    return static_cast<uint16_t>(((static_cast<unsigned int>(dy) & 0xFFu) << 8) |
                                 (static_cast<unsigned int>(dx) & 0xFFu));
}

int BuildCal4PImage(const uint16_t read[EEPROM_WORDS], const int wordRead[EEPROM_WORDS],
                    const tagCalInfo* corners, uint16_t image[EEPROM_WORDS])
{
    // Words 8..62 enter the checksum as read; without them there is no image.
    if (!AllRead(wordRead, EEPROM_RESIDUAL_WORD, EEPROM_CHECKSUM_WORD - 1))
        return 0;
    uint16_t words[EEPROM_WORDS];
    std::memcpy(words, read, sizeof(words));
    PutCorners(corners, words + EEPROM_CORNER_WORD);
    words[EEPROM_CHECKSUM_WORD] = EepromChecksum(words);
    std::memcpy(image, words, sizeof(words));
    return 1;
}

int BuildLinzImage(const uint16_t read[EEPROM_WORDS], const int wordRead[EEPROM_WORDS],
                   const tagCalInfo* corners, const tagLinzInfo* linz, uint16_t image[EEPROM_WORDS])
{
    if (!AllRead(wordRead, EEPROM_LAST_LINZ_WORD + 1, EEPROM_CHECKSUM_WORD - 1))
        return 0;
    uint16_t words[EEPROM_WORDS];
    std::memcpy(words, read, sizeof(words));
    PutCorners(corners, words + EEPROM_CORNER_WORD);
    // The EEPROM keeps the table row by row, the record column by column.
    for (int j = 0; j < 25; ++j) {
        const tagLinzDelta& d = linz->m_Delta[(j % 5) * 5 + j / 5];
        words[EEPROM_RESIDUAL_WORD + j] = PackResidual(d.m_dx, d.m_dy);
    }
    PutCorners(&linz->m_Corner, words + EEPROM_RAW_CORNER_WORD);
    words[EEPROM_CHECKSUM_WORD] = EepromChecksum(words);
    std::memcpy(image, words, sizeof(words));
    return 1;
}

int EepromWriteOrder(int linearisation, uint8_t addresses[EEPROM_WORDS])
{
    const int last = linearisation ? EEPROM_LAST_LINZ_WORD : EEPROM_RESIDUAL_WORD - 1;
    int n = 0;
    for (int a = 0; a <= last; ++a)
        addresses[n++] = static_cast<uint8_t>(a);
    // The checksum always goes last, after every data word.
    addresses[n++] = EEPROM_CHECKSUM_WORD;
    return n;
}
