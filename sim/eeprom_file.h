// The simulated controller's EEPROM image on disk: 64 words, kept in a text
// file so that a calibration survives a restart of the simulator the way it
// survives a power cycle of a real controller.
//
// The file holds 64 numbers (hexadecimal with 0x, or decimal; a leading zero
// is decimal too), separated by blanks or line breaks, word 0 first; text from
// '#' to the end of a line is a comment. It is rewritten whole, through a
// temporary file beside it and a rename, so a reader never sees half an image;
// when the name is a symbolic link, the file the link names is rewritten and
// the link stays. A file that holds an image keeps its comments and layout:
// only the words that change are rewritten, each in its place and notation.
#ifndef SIM_EEPROM_FILE_H
#define SIM_EEPROM_FILE_H

#include <cstdint>
#include <string>

// The controller's side keeps figures of its own, apart from the tool's, so
// that the simulator checks what the tool writes instead of sharing its faults.
enum {
    SIM_EEPROM_WORDS = 64,
    SIM_EEPROM_CHECKSUM_ADDRESS = 63,
    SIM_EEPROM_CHECKSUM_BASE = 0x55,
    // 64 words with a generous comment each: anything longer is no image.
    EEPROM_FILE_MAX_BYTES = 65536
};

// 0x55 plus the sum of words 0 to 62, modulo 65536.
uint16_t SimEepromChecksum(const uint16_t words[SIM_EEPROM_WORDS]);

// The image of a controller fresh from the factory: the identity corners in
// words 0-7 and 33-40, a zero residual table, the checksum in word 63.
void FactoryEepromImage(uint16_t words[SIM_EEPROM_WORDS]);

// 1 when the file was read and holds exactly 64 words of 0..65535;
// 0 with a message otherwise (a missing file is reported with missing = true).
// For a file read that holds no such image, the message says what to do:
// remove it to have it created with the factory image, or mend the words it
// holds.
// Only a regular file of at most EEPROM_FILE_MAX_BYTES is read: a device, a
// folder or a named pipe is refused without reading from it.
int LoadEepromFile(const std::string& path, uint16_t words[SIM_EEPROM_WORDS], bool& missing,
                   std::string& error);

// 1 when an image can be saved under path, as SaveEepromFile would: the file
// the name stands for (after its links) is missing, or is a regular file that
// this user may write and that is not read-only for everyone (root leaves
// such a file too); and its folder lets this user list, create and rename
// files, and, when it is sticky, replace that file (the file or the folder is
// this user's, or the user has CAP_FOWNER over the file: in a user namespace
// only when the namespace maps its owner and group). 0 with a message
// otherwise.
// Nothing is written.
int CheckEepromFileSavable(const std::string& path, std::string& error);

// 1 when the whole image is on disk: the new file's data is synced before it
// replaces the old one, and the folder after the rename. 0 with a message
// otherwise; when the new file could not be written or synced, the old image
// stays; a file that CheckEepromFileSavable refuses is left as it is. A
// dangling link gets the file it names created (as any missing file is); an
// existing image keeps its permissions.
int SaveEepromFile(const std::string& path, const uint16_t words[SIM_EEPROM_WORDS], std::string& error);

#endif
