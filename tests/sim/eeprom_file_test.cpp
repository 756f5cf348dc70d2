// The EEPROM image on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/eeprom_file.h"

namespace {

class EepromFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessiva-eeprom-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Path = m_Dir + "/eeprom.txt";
    }
    void TearDown() override
    {
        std::remove(m_Path.c_str());
        rmdir(m_Dir.c_str());
    }
    void Write(const std::string& text)
    {
        std::ofstream(m_Path) << text;
    }
    std::string m_Dir, m_Path;
};

TEST(EepromChecksum, IsFiftyFiveHexPlusTheSumModulo65536)
{
    uint16_t words[EEPROM_WORDS] = {};
    EXPECT_EQ(EepromChecksum(words), 0x0055);
    // Words 0 to 62 summing to 0xFFB0: 0x55 + 0xFFB0 = 0x10005.
    words[0] = 0xFF00;
    words[62] = 0x00B0;
    words[63] = 0x1234;  // the checksum word itself does not count
    EXPECT_EQ(EepromChecksum(words), 0x0005);
}

TEST(EepromChecksum, FactoryImageHoldsTheIdentityCornersTwiceAndAGoodChecksum)
{
    uint16_t words[EEPROM_WORDS];
    FactoryEepromImage(words);
    const uint16_t corners[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(words[i], corners[i]);
        EXPECT_EQ(words[33 + i], corners[i]);
    }
    for (int i = 8; i < 33; ++i)
        EXPECT_EQ(words[i], 0);
    // 0x55 + 2 * (4 * 102 + 4 * 1945) = 0x55 + 16376 = 16461.
    EXPECT_EQ(words[63], 16461);
}

TEST_F(EepromFile, SavedImageLoadsBackWordForWord)
{
    uint16_t words[EEPROM_WORDS];
    for (int i = 0; i < EEPROM_WORDS; ++i)
        words[i] = static_cast<uint16_t>(i * 1031);
    std::string error;
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
    uint16_t back[EEPROM_WORDS] = {};
    bool missing = true;
    ASSERT_EQ(LoadEepromFile(m_Path, back, missing, error), 1) << error;
    EXPECT_FALSE(missing);
    for (int i = 0; i < EEPROM_WORDS; ++i)
        EXPECT_EQ(back[i], words[i]) << i;
    EXPECT_NE(access((m_Path + ".tmp").c_str(), F_OK), 0);  // no temporary file left
}

TEST_F(EepromFile, HandWrittenFileWithCommentsAndDecimalWords)
{
    std::string text = "# my controller\n";
    for (int i = 0; i < 63; ++i)
        text += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    text += " 0xFFFF # checksum, wrong on purpose\n";
    Write(text);
    uint16_t words[EEPROM_WORDS] = {};
    bool missing = true;
    std::string error;
    ASSERT_EQ(LoadEepromFile(m_Path, words, missing, error), 1) << error;
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[62], 62);
    EXPECT_EQ(words[63], 0xFFFF);
}

TEST_F(EepromFile, BadFilesAreRefusedAndLeaveTheImageAlone)
{
    std::string words63;
    for (int i = 0; i < 63; ++i)
        words63 += "1 ";
    const std::string cases[] = {
        "",                      // no words
        words63,                 // 63 words
        words63 + "1 1",         // 65 words
        words63 + "0x10000",     // beyond 16 bits
        words63 + "-1",
        words63 + "one",
    };
    for (const std::string& text : cases) {
        Write(text);
        uint16_t words[EEPROM_WORDS];
        for (auto& w : words)
            w = 7;
        bool missing = true;
        std::string error;
        EXPECT_EQ(LoadEepromFile(m_Path, words, missing, error), 0) << text;
        EXPECT_FALSE(missing);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(words[0], 7);
    }
}

TEST_F(EepromFile, AMissingFileIsToldApart)
{
    uint16_t words[EEPROM_WORDS];
    bool missing = false;
    std::string error;
    EXPECT_EQ(LoadEepromFile(m_Dir + "/none.txt", words, missing, error), 0);
    EXPECT_TRUE(missing);
}

}  // namespace
