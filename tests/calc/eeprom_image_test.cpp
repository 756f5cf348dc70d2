// The EEPROM image: corner words, packed residuals, raw corners, words kept
// as read, the checksum and the order of writing.
#include <gtest/gtest.h>

#include <cstring>

#include "calc/corners.h"
#include "calc/eeprom_image.h"
#include "calc/linearisation.h"
#include "tests/support/eeprom_checksum.h"

namespace {

// Words as a controller might return them: distinct, with bits high and low.
void FillRead(uint16_t read[64])
{
    for (int a = 0; a < 64; ++a)
        read[a] = static_cast<uint16_t>(0xA100 + a * 3);
}

TEST(EepromImage, ChecksumIsSeedPlusWordsZeroToSixtyTwoModulo65536)
{
    struct Case {
        const char* what;
        uint16_t fill;      // value of words 0..62
        uint16_t first;     // then word 0 set to this
        uint16_t word63;    // whatever was there before
        uint16_t expected;
    };
    const Case cases[] = {
        {"all zero", 0, 0, 0, 0x0055},
        {"old checksum ignored", 0, 0, 0xBEEF, 0x0055},
        {"sum 0xFFB0 in one word", 0, 0xFFB0, 0, 0x0005},
        // 62 words of 0x0400 (0xF800) and word 0 = 0x07B0: 0xFFB0 again.
        {"sum 0xFFB0 spread", 0x0400, 0x07B0, 0x1234, 0x0005},
        // 63 x 0xFFFF = -63 modulo 65536; 0x55 - 63 = 22.
        {"every word 0xFFFF", 0xFFFF, 0xFFFF, 0xFFFF, 0x0016},
    };
    for (const Case& c : cases) {
        uint16_t words[64];
        for (int a = 0; a < 63; ++a)
            words[a] = c.fill;
        words[0] = c.first;
        words[63] = c.word63;
        EXPECT_EQ(EepromChecksum(words), c.expected) << c.what;
    }
}

TEST(EepromImage, ResidualPairPacksDxLowAndDyHighAsTwosComplement)
{
    struct Case {
        int dx, dy;
        uint16_t word;
    };
    const Case cases[] = {
        {3, -2, 0xFE03}, {-1, 2, 0x02FF}, {0, 0, 0x0000}, {127, -127, 0x817F},
        {-127, 127, 0x7F81}, {-127, -127, 0x8181}, {-102, -102, 0x9A9A},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackResidual(c.dx, c.dy), c.word) << c.dx << ", " << c.dy;
}

TEST(EepromImage, FourPointRewritesCornersAndChecksumOnly)
{
    uint16_t read[64];
    FillRead(read);
    // A residual table stored by an earlier linearisation stays as it is.
    read[9] = 0xFE03;
    const int rawX[4] = {300, 3700, 3750, 320};
    const int rawY[4] = {250, 200, 3800, 3850};
    tagCalInfo corners;
    MakeCalInfo4P(rawX, rawY, &corners);
    uint16_t image[64];
    ASSERT_EQ(BuildCal4PImage(read, nullptr, &corners, image), 1);
    const uint16_t want[8] = {300, 250, 3700, 200, 320, 3850, 3750, 3800};
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(image[a], want[a]) << "word " << a;
    for (int a = 8; a < 63; ++a)
        EXPECT_EQ(image[a], read[a]) << "word " << a;
    EXPECT_EQ(image[63], ImageChecksum(image));

    // With every other word 0: 0x55 + 16170 = 16255 = 0x3F7F.
    std::memset(read, 0, sizeof(read));
    read[63] = 0x1234;
    ASSERT_EQ(BuildCal4PImage(read, nullptr, &corners, image), 1);
    EXPECT_EQ(image[63], 0x3F7F);
}

TEST(EepromImage, NegativeCornersGoInAsTheirBitPattern)
{
    const int16_t values[8] = {-2, -1, 0, 1, -32768, 32767, 100, -100};
    tagCalInfo corners;
    CalInfoFromValues(values, &corners);
    uint16_t read[64] = {};
    uint16_t image[64];
    ASSERT_EQ(BuildCal4PImage(read, nullptr, &corners, image), 1);
    const uint16_t want[8] = {0xFFFE, 0xFFFF, 0x0000, 0x0001, 0x8000, 0x7FFF, 0x0064, 0xFF9C};
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(image[a], want[a]) << "word " << a;
    // 0xFFFE + 0xFFFF + 1 + 0x8000 + 0x7FFF + 100 + 0xFF9C + 0x55, modulo
    // 65536: -2 - 1 + 1 + 0xFFFF + 100 - 100 + 0x55 = 0x55 - 3 = 0x52.
    EXPECT_EQ(image[63], 0x0052);
}

TEST(EepromImage, LinearisationPacksTheTableRowByRow)
{
    // Residual-table entry column * 5 + row holds (dx, dy) = (10 c + r,
    // -(10 r + c)); in the EEPROM, word 8 + 5 row + column holds that pair.
    tagLinzInfo linz;
    for (int c = 0; c < 5; ++c) {
        for (int r = 0; r < 5; ++r) {
            linz.m_Delta[c * 5 + r].m_dx = static_cast<int16_t>(10 * c + r);
            linz.m_Delta[c * 5 + r].m_dy = static_cast<int16_t>(-(10 * r + c));
        }
    }
    // Column 1, row 0: (3, -2), which must land in word 9.
    linz.m_Delta[5].m_dx = 3;
    linz.m_Delta[5].m_dy = -2;
    const int16_t raw[8] = {310, 240, 3690, -5, 330, 3840, 3760, 3790};
    CalInfoFromValues(raw, &linz.m_Corner);
    tagCalInfo identity;
    MakeIdentityCalInfo(&identity);

    uint16_t read[64];
    FillRead(read);
    uint16_t image[64];
    ASSERT_EQ(BuildLinzImage(read, nullptr, &identity, &linz, image), 1);

    const uint16_t ident[8] = {0x0066, 0x0066, 0x0799, 0x0066, 0x0066, 0x0799, 0x0799, 0x0799};
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(image[a], ident[a]) << "word " << a;
    EXPECT_EQ(image[9], 0xFE03);
    // Word 8: column 0, row 0: (0, 0). Word 12: column 4, row 0: (40, -4)
    // = 0xFC28. Word 13: column 0, row 1: (1, -10) = 0xF601. Word 32:
    // column 4, row 4: (44, -44) = 0xD42C.
    EXPECT_EQ(image[8], 0x0000);
    EXPECT_EQ(image[12], 0xFC28);
    EXPECT_EQ(image[13], 0xF601);
    EXPECT_EQ(image[32], 0xD42C);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            if (c == 1 && r == 0)
                continue;
            const uint16_t lo = static_cast<uint8_t>(10 * c + r);
            const uint16_t hi = static_cast<uint8_t>(-(10 * r + c));
            EXPECT_EQ(image[8 + 5 * r + c], (hi << 8) | lo) << "column " << c << " row " << r;
        }
    }
    const uint16_t rawWords[8] = {310, 240, 3690, 0xFFFB, 330, 3840, 3760, 3790};
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(image[33 + a], rawWords[a]) << "word " << 33 + a;
    for (int a = 41; a < 63; ++a)
        EXPECT_EQ(image[a], read[a]) << "word " << a;
    EXPECT_EQ(image[63], ImageChecksum(image));
}

TEST(EepromImage, ComputedLinearisationReachesWordNine)
{
    // Identity corners measured exactly; grid point 1 (column 1, row 0) read
    // at (515, 100), 3 right of and 2 below its true place (512, 102).
    int x[25], y[25];
    const int grid[5] = {102, 512, 1024, 1536, 1945};
    for (int g = 0; g < 25; ++g) {
        x[g] = grid[g % 5];
        y[g] = grid[g / 5];
    }
    x[1] = 515;
    y[1] = 100;
    tagLinzInfo linz;
    ASSERT_EQ(CalcLinzInfo(25, x, y, &linz), 1);
    EXPECT_EQ(linz.m_Delta[5].m_dx, 3);
    EXPECT_EQ(linz.m_Delta[5].m_dy, -2);
    tagCalInfo identity;
    MakeIdentityCalInfo(&identity);
    uint16_t read[64] = {};
    uint16_t image[64];
    ASSERT_EQ(BuildLinzImage(read, nullptr, &identity, &linz, image), 1);
    EXPECT_EQ(image[9], 0xFE03);
    // Words 0-7 and 33-40 both hold the identity corners (4 x 102 + 4 x 1945
    // = 8188 each), the only other non-zero word is 0xFE03:
    // 0x55 + 2 x 8188 + 0xFE03 = 85 + 16376 + 65027 = 81488 - 65536 = 15952.
    EXPECT_EQ(image[63], 15952);
}

TEST(EepromImage, AWordThatIsKeptButWasNotReadMeansNoImage)
{
    struct Case {
        const char* what;
        int linearisation;
        int unread;      // address whose read failed
        int expected;    // 1 image built, 0 refused
    };
    const Case cases[] = {
        {"4-point, corner word unread", 0, 3, 1},
        {"4-point, residual word unread", 0, 8, 0},
        {"4-point, raw corner word unread", 0, 40, 0},
        {"4-point, last kept word unread", 0, 62, 0},
        {"4-point, old checksum unread", 0, 63, 1},
        {"linearisation, rewritten word unread", 1, 40, 1},
        {"linearisation, first kept word unread", 1, 41, 0},
        {"linearisation, last kept word unread", 1, 62, 0},
        {"linearisation, old checksum unread", 1, 63, 1},
    };
    tagCalInfo identity;
    MakeIdentityCalInfo(&identity);
    tagLinzInfo linz;
    std::memset(&linz, 0, sizeof(linz));
    for (const Case& c : cases) {
        uint16_t read[64];
        FillRead(read);
        int wordRead[64];
        for (int a = 0; a < 64; ++a)
            wordRead[a] = 1;
        wordRead[c.unread] = 0;
        uint16_t image[64];
        std::memset(image, 0xEE, sizeof(image));
        const int got = c.linearisation ? BuildLinzImage(read, wordRead, &identity, &linz, image)
                                        : BuildCal4PImage(read, wordRead, &identity, image);
        EXPECT_EQ(got, c.expected) << c.what;
        if (got == 0) {
            for (int a = 0; a < 64; ++a)
                EXPECT_EQ(image[a], 0xEEEE) << c.what << ": word " << a << " written";
        } else {
            EXPECT_EQ(image[63], ImageChecksum(image)) << c.what;
        }
    }
}

TEST(EepromImage, ChecksumWordIsWrittenLastAfterTheDataWords)
{
    uint8_t order[64];
    ASSERT_EQ(EepromWriteOrder(0, order), 9);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(order[8], 63);

    ASSERT_EQ(EepromWriteOrder(1, order), 42);
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(order[41], 63);
}

}  // namespace
