#include "sim/eeprom_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

const uint16_t kIdentityCorners[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};

}  // namespace

uint16_t EepromChecksum(const uint16_t words[EEPROM_WORDS])
{
    uint32_t sum = EEPROM_CHECKSUM_BASE;
    for (int i = 0; i < EEPROM_CHECKSUM_ADDRESS; ++i)
        sum += words[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

void FactoryEepromImage(uint16_t words[EEPROM_WORDS])
{
    std::memset(words, 0, sizeof(uint16_t) * EEPROM_WORDS);
    for (int i = 0; i < 8; ++i) {
        words[i] = kIdentityCorners[i];
        words[33 + i] = kIdentityCorners[i];
    }
    words[EEPROM_CHECKSUM_ADDRESS] = EepromChecksum(words);
}

int LoadEepromFile(const std::string& path, uint16_t words[EEPROM_WORDS], bool& missing, std::string& error)
{
    missing = false;
    std::ifstream in(path);
    if (!in) {
        missing = errno == ENOENT;
        error = "cannot read EEPROM file " + path + ": " + std::strerror(errno);
        return 0;
    }
    uint16_t image[EEPROM_WORDS];
    int count = 0;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words_in(line);
        std::string token;
        while (words_in >> token) {
            errno = 0;
            char* end = nullptr;
            long v = std::strtol(token.c_str(), &end, 0);
            if (errno != 0 || *end != '\0' || v < 0 || v > 0xFFFF) {
                error = "EEPROM file " + path + " line " + std::to_string(lineNo) + ": '" + token +
                        "' is not a word (0 to 0xFFFF)";
                return 0;
            }
            if (count == EEPROM_WORDS) {
                error = "EEPROM file " + path + " holds more than 64 words";
                return 0;
            }
            image[count++] = static_cast<uint16_t>(v);
        }
    }
    if (in.bad()) {
        error = "cannot read EEPROM file " + path;
        return 0;
    }
    if (count != EEPROM_WORDS) {
        error = "EEPROM file " + path + " holds " + std::to_string(count) + " words, not 64";
        return 0;
    }
    std::memcpy(words, image, sizeof image);
    return 1;
}

int SaveEepromFile(const std::string& path, const uint16_t words[EEPROM_WORDS], std::string& error)
{
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) {
        error = "cannot write EEPROM file " + temp + ": " + std::strerror(errno);
        return 0;
    }
    std::fprintf(f, "# Tessiva controller EEPROM image: 64 words, word 0 first; word 63 is the checksum\n");
    for (int i = 0; i < EEPROM_WORDS; ++i)
        std::fprintf(f, "0x%04X%c", words[i], (i % 8 == 7) ? '\n' : ' ');
    bool ok = std::fflush(f) == 0;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write EEPROM file " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}
