/*
 * Seeds, writes and reads the simulator's EEPROM image as a text file, with one hexadecimal word
 * per line.
 */
#include "tests/support/eeprom_image_file.h"

#include <fstream>
#include <sstream>

#include "tests/support/eeprom_checksum.h"

std::vector<uint16_t> SeedImage()
{
    std::vector<uint16_t> words(64);
    // Word a is 0x1200 + 0x11·a, from 0x1200 up to 0x161E, so no two are equal.
    for (int a = 0; a < 63; ++a)
        words[a] = static_cast<uint16_t>(0x1200 + 0x11 * a);
    words[63] = ImageChecksum(words);
    return words;
}

void WriteImageFile(const std::string& path, const std::vector<uint16_t>& words)
{
    std::ofstream out(path);
    out << "# seeded by the test\n";
    for (uint16_t w : words)
        out << "0x" << std::hex << w << "\n";
}

std::vector<uint16_t> ReadImageFile(const std::string& path)
{
    std::ifstream in(path);
    std::vector<uint16_t> words;
    std::string line;
    while (std::getline(in, line)) {
        // Removes everything from "#" onward, leaving an empty or all-space line with no fields.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string field;
        // Base 0 reads "0x" hexadecimal, a leading 0 as octal, and anything else as decimal;
        // values above 0xFFFF are cut to 16 bits.
        while (fields >> field)
            words.push_back(static_cast<uint16_t>(std::stoul(field, nullptr, 0)));
    }
    return words;
}
