// The simulated controller's answers to each request, without the process
// around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/sim_controller.h"
#include "sim/sim_options.h"

namespace {

// Builds expected packets from brace lists; each int is cut to its low 8 bits by the cast.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// One record as a Set/Get pair: the Set carries size bytes and is acknowledged with replySub, and
// the Get of the same record answers with that same replySub followed by the size bytes.
struct RecordCase {
    const char* name;
    uint8_t setSub;   // 0: no Set request
    uint8_t getSub;   // 0: no Get request
    // The SUB of both answers: the Set's acknowledgement and the Get's data answer share it.
    uint8_t replySub;
    // Record length in bytes: the Set's payload and the Get answer's data both have it.
    int size;
};

// The record requests: request SUBs and the SUB of their answer.
const RecordCase kRecords[] = {
    {"corners", 0x31, 0x32, 0x31, 16},      {"linearisation", 0x33, 0x34, 0x32, 116},
    {"edge", 0x35, 0x36, 0x33, 20},         {"click", 0x37, 0x38, 0x34, 12},
    {"hold", 0x39, 0x3B, 0x35, 8},          {"report format", 0x3D, 0x3C, 0x36, 4},
    {"area", 0x40, 0x3F, 0x37, 24},         {"mouse mode", 0x44, 0x45, 0x3C, 4},
    {"beep", 0x47, 0x48, 0x3E, 12},
};

TEST(SimController, EveryRecordIsSetAndReadBackWithItsOwnAnswerSub)
{
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.name);
        // A fresh controller per record, so no earlier Set can leak into this record's read-back.
        CSimController controller;
        std::vector<uint8_t> record(c.size);
        // Byte i is 0xA0 + 7*i, wrapped to a byte (i = 1 gives 0xA7, i = 16 gives 0x110, so 0x10):
        // neighbouring bytes differ, so a shifted, truncated or zeroed copy shows.
        for (int i = 0; i < c.size; ++i)
            record[i] = static_cast<uint8_t>(0xA0 + i * 7);
        SimAnswer answer;
        std::string note;
        ASSERT_EQ(controller.Handle(0x00, c.setSub, record.data(), c.size, answer, note), 1) << note;
        // The acknowledgement is 0x0A, a length of 2 that counts the CMD and SUB bytes after it,
        // CMD 0 and replySub.
        EXPECT_EQ(answer.m_Packet, Bytes({0x0A, 0x02, 0x00, c.replySub}));
        EXPECT_FALSE(answer.m_IsGet);

        ASSERT_EQ(controller.Handle(0x00, c.getSub, nullptr, 0, answer, note), 1) << note;
        ASSERT_EQ(answer.m_Packet.size(), static_cast<size_t>(4 + c.size));
        EXPECT_EQ(answer.m_Packet[0], 0x0A);
        // The length byte counts CMD, SUB and the data: for linearisation 2 + 116 = 118, still
        // within one byte.
        EXPECT_EQ(answer.m_Packet[1], 2 + c.size);
        EXPECT_EQ(answer.m_Packet[2], 0x00);
        EXPECT_EQ(answer.m_Packet[3], c.replySub);
        // The data must equal the set record byte for byte.
        EXPECT_EQ(std::vector<uint8_t>(answer.m_Packet.begin() + 4, answer.m_Packet.end()), record);
        EXPECT_TRUE(answer.m_IsGet);
    }
}

TEST(SimController, TheLongestAnswerIsTheOneTheDaemonToToolRingIsSizedFor)
{
    // The smallest daemon-to-tool ring that the options allow holds it whole.
    CSimController controller;
    // Zeros that each row reads its m_RecordSize bytes from.
    const std::vector<uint8_t> payload(256, 0);
    size_t longest = 0;
    for (const ProtocolRow& row : kProtocol) {
        SCOPED_TRACE(row.m_Name);
        SimAnswer answer;
        std::string note;
        // Rows whose SUB is an EEPROM address are asked about word 5, inside the 64 words; the
        // others use their own SUB.
        ASSERT_EQ(controller.Handle(row.m_Cmd, row.m_SubIsAddress ? 5 : row.m_Sub, payload.data(), row.m_RecordSize,
                                    answer, note),
                  1)
            << note;
        longest = std::max(longest, answer.m_Packet.size());
    }
    EXPECT_EQ(longest, static_cast<size_t>(SIM_LONGEST_ANSWER));
    // The minimum ring is the header plus the longest answer plus one byte, so the longest answer
    // fits in it whole.
    EXPECT_EQ(SIM_MIN_D2U_FIFO_SIZE, FIFO_HEADER_SIZE + SIM_LONGEST_ANSWER + 1);
}

TEST(SimController, ASetShorterThanItsRecordIsNeitherTakenNorAnswered)
{
    CSimController controller;
    const uint8_t word[3] = {0x01, 0x00, 0x00};
    SimAnswer answer;
    std::string note;
    // The report format record is 4 bytes, so a 3-byte Set is refused with 0 and a note that names
    // SetBranchInfo, and m_ReportFormat keeps its starting 0.
    EXPECT_EQ(controller.Handle(0x00, 0x3D, word, 3, answer, note), 0);
    EXPECT_NE(note.find("SetBranchInfo"), std::string::npos);
    EXPECT_EQ(controller.m_ReportFormat, 0u);
}

TEST(SimController, ReportFormatWordIsLittleEndianOnTheWire)
{
    CSimController controller;
    const uint8_t word[4] = {0x01, 0x00, 0x00, 0x80};
    SimAnswer answer;
    std::string note;
    ASSERT_EQ(controller.Handle(0x00, 0x3D, word, 4, answer, note), 1);
    // Bytes 01 00 00 80 read with the first byte lowest give 0x80000001.
    EXPECT_EQ(controller.m_ReportFormat, 0x80000001u);
}

TEST(SimController, ScreenNumberAndSyncAnswers)
{
    CSimController controller;
    controller.m_ScreenNo = 0xFF;
    SimAnswer answer;
    std::string note;
    ASSERT_EQ(controller.Handle(0x00, 0x46, nullptr, 0, answer, note), 1);
    // The screen-number Get answers with SUB 0x3D, a length of 3 and the one byte 0xFF.
    EXPECT_EQ(answer.m_Packet, Bytes({0x0A, 0x03, 0x00, 0x3D, 0xFF}));
    ASSERT_EQ(controller.Handle(0x00, 0x43, nullptr, 0, answer, note), 1);
    // A sync is acknowledged with SUB 0x3B and no data, and m_SyncCount counts it.
    EXPECT_EQ(answer.m_Packet, Bytes({0x0A, 0x02, 0x00, 0x3B}));
    EXPECT_EQ(controller.m_SyncCount, 1);
}

TEST(SimController, EepromWordsAreWrittenAndReadLowByteFirst)
{
    CSimController controller;
    int saves = 0;
    controller.m_OnEepromWriteUser = &saves;
    // A captureless lambda stands in as the save callback; it gets m_OnEepromWriteUser, and
    // returning 1 reports the save as done.
    controller.m_OnEepromWrite = [](void* user, const uint16_t*) {
        ++*static_cast<int*>(user);
        return 1;
    };
    const uint8_t value[2] = {0x01, 0x02};  // 513
    SimAnswer answer;
    std::string note;
    // Command 0x42 with the address as SUB; bytes 01 02, low byte first, give 0x0201 = 513.
    ASSERT_EQ(controller.Handle(0x42, 63, value, 2, answer, note), 1);
    // A write is acknowledged with CMD 0x58 and the address.
    EXPECT_EQ(answer.m_Packet, Bytes({0x0A, 0x02, 0x58, 0x3F}));
    EXPECT_EQ(controller.m_Eeprom[63], 513);
    EXPECT_EQ(saves, 1);

    controller.m_Eeprom[5] = 0x0210;
    ASSERT_EQ(controller.Handle(0x43, 5, nullptr, 0, answer, note), 1);
    // Command 0x43 reads word 5: 0x0210 goes out as 10 02, low byte first.
    EXPECT_EQ(answer.m_Packet, Bytes({0x0A, 0x04, 0x43, 0x05, 0x10, 0x02}));
}

TEST(SimController, EepromWriteThatCannotBeSavedIsUndoneAndUnanswered)
{
    CSimController controller;
    controller.m_OnEepromWrite = [](void*, const uint16_t*) { return 0; };
    const uint16_t before = controller.m_Eeprom[7];
    const uint8_t value[2] = {0x34, 0x12};
    SimAnswer answer;
    std::string note;
    // A save callback that returns 0 makes Handle return 0 with no answer, and the word gets back
    // its earlier value.
    EXPECT_EQ(controller.Handle(0x42, 7, value, 2, answer, note), 0);
    EXPECT_EQ(controller.m_Eeprom[7], before);
}

TEST(SimController, RequestsItDoesNotKnowAreNotAnswered)
{
    struct Case {
        uint8_t cmd, sub;
    } cases[] = {{0x00, 0x3A}, {0x00, 0x3E}, {0x00, 0x41}, {0x00, 0x49}, {0x01, 0x31}, {0x43, 64}, {0x42, 200}};
    for (const Case& c : cases) {
        CSimController controller;
        const uint8_t value[2] = {0, 0};
        SimAnswer answer;
        std::string note;
        EXPECT_EQ(controller.Handle(c.cmd, c.sub, value, 2, answer, note), 0) << int(c.cmd) << " " << int(c.sub);
        EXPECT_FALSE(note.empty());
    }
}

TEST(SimController, SyncTakesOverTheCalibrationStoredInTheEeprom)
{
    CSimController controller;
    const uint16_t corners[8] = {100, 110, 1900, 120, 130, 1910, 1920, 1930};
    for (int i = 0; i < 8; ++i)
        controller.m_Eeprom[i] = corners[i];
    // Column 1, row 0: dx 3, dy -2 packed as 0xFE03 in word 8 + 1.
    controller.m_Eeprom[9] = 0xFE03;
    // Column 0, row 2: word 8 + 10 = 18, dx -1, dy 2.
    controller.m_Eeprom[18] = 0x02FF;
    // Words 33 to 40 hold the linearisation corners, so lower-left X is 200 (word 33) and
    // upper-right Y is 207 (word 40).
    for (int i = 0; i < 8; ++i)
        controller.m_Eeprom[33 + i] = static_cast<uint16_t>(200 + i);
    // The checksum goes in word 63 last, once every word it covers is set; otherwise the sync
    // would refuse the image.
    controller.m_Eeprom[63] = SimEepromChecksum(controller.m_Eeprom);

    SimAnswer answer;
    std::string note;
    ASSERT_EQ(controller.Handle(0x00, 0x43, nullptr, 0, answer, note), 1);
    EXPECT_EQ(controller.m_CalInfo.m_LowerLeftX, 100);
    EXPECT_EQ(controller.m_CalInfo.m_UpperRightY, 1930);
    EXPECT_EQ(controller.m_LinzInfo.m_Corner.m_LowerLeftX, 200);
    EXPECT_EQ(controller.m_LinzInfo.m_Corner.m_UpperRightY, 207);
    EXPECT_EQ(controller.m_LinzInfo.m_Delta[5].m_dx, 3);   // entry column 1 * 5 + row 0
    EXPECT_EQ(controller.m_LinzInfo.m_Delta[5].m_dy, -2);
    EXPECT_EQ(controller.m_LinzInfo.m_Delta[2].m_dx, -1);  // entry column 0 * 5 + row 2
    EXPECT_EQ(controller.m_LinzInfo.m_Delta[2].m_dy, 2);
}

TEST(SimController, SyncWithAWrongChecksumKeepsTheCalibrationInForce)
{
    CSimController controller;
    // Word 0 changes but word 63 does not, so the sync is still acknowledged while the calibration
    // stays as it was.
    controller.m_Eeprom[0] = 500;  // checksum no longer matches
    SimAnswer answer;
    std::string note;
    ASSERT_EQ(controller.Handle(0x00, 0x43, nullptr, 0, answer, note), 1);
    // 102 is the lower-left X the fresh controller already held.
    EXPECT_EQ(controller.m_CalInfo.m_LowerLeftX, 102);
}

}  // namespace
