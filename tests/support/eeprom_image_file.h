// The simulator's EEPROM image file as the tests seed and read it: 64 words,
// one a line, "0x" hexadecimal, "#" starting a comment.
#ifndef TESTS_SUPPORT_EEPROM_IMAGE_FILE_H
#define TESTS_SUPPORT_EEPROM_IMAGE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// An image that no calibration would write: every word distinct, so a word
// rewritten or left alone shows; word 63 is its checksum.
std::vector<uint16_t> SeedImage();

void WriteImageFile(const std::string& path, const std::vector<uint16_t>& words);

// Every word of the file, in order; empty when it cannot be read.
std::vector<uint16_t> ReadImageFile(const std::string& path);

#endif
