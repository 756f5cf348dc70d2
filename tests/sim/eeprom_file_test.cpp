// The EEPROM image on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim/eeprom_file.h"
#include "tests/support/test_dir.h"
#include "tests/support/text_file.h"
#include "tests/support/without_capabilities.h"

namespace {

// Each test works in a folder of its own; m_Path is the default image file in it, created by a
// save or by Write.
class EepromFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.ok());
        m_Dir = m_Folder.path();
        m_Path = m_Dir + "/eeprom.txt";
    }
    void Write(const std::string& text, const std::string& path = "")
    {
        // The ofstream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before Write returns; an empty path means m_Path.
        std::ofstream(path.empty() ? m_Path : path) << text;
    }
    // The names in a folder of the test's own.
    std::set<std::string> Names(const std::string& folder) const
    {
        // A set, so the order in which the folder is listed does not matter to the comparisons.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    TestDir m_Folder{"eeprom"};
    std::string m_Dir, m_Path;
};

// 64 distinct words, each of them different from the factory image's.
void TestImage(uint16_t words[SIM_EEPROM_WORDS], int seed)
{
    // seed * 1000 + i * 7 + 1: seed 1 gives 1001 for word 0 and 1442 for word 63, so images of
    // different seeds differ in every word; word 63 is not made a valid checksum.
    for (int i = 0; i < SIM_EEPROM_WORDS; ++i)
        words[i] = static_cast<uint16_t>(seed * 1000 + i * 7 + 1);
}

// The checksum is 0x55 plus the sum of words 0 to 62, kept to its low 16 bits.
TEST(EepromFileChecksum, IsFiftyFiveHexPlusTheSumModulo65536)
{
    uint16_t words[SIM_EEPROM_WORDS] = {};
    // All words zero: the sum is 0 and only the 0x55 is left.
    EXPECT_EQ(SimEepromChecksum(words), 0x0055);
    // Words 0 to 62 summing to 0xFFB0: 0x55 + 0xFFB0 = 0x10005.
    words[0] = 0xFF00;
    words[62] = 0x00B0;
    words[63] = 0x1234;  // the checksum word itself does not count
    EXPECT_EQ(SimEepromChecksum(words), 0x0005);
}

// The factory image holds the eight corner words at 0 to 7 and again at 33 to 40, zeros from 8 to
// 32, and a checksum in word 63 that matches the other words.
TEST(EepromFileChecksum, FactoryImageHoldsTheIdentityCornersTwiceAndAGoodChecksum)
{
    uint16_t words[SIM_EEPROM_WORDS];
    FactoryEepromImage(words);
    const uint16_t corners[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(words[i], corners[i]);
        EXPECT_EQ(words[33 + i], corners[i]);
    }
    // Words 41 to 62 are not checked here.
    for (int i = 8; i < 33; ++i)
        EXPECT_EQ(words[i], 0);
    // 0x55 + 2 * (4 * 102 + 4 * 1945) = 0x55 + 16376 = 16461.
    EXPECT_EQ(words[63], 16461);
}

TEST_F(EepromFile, SavedImageLoadsBackWordForWord)
{
    uint16_t words[SIM_EEPROM_WORDS];
    // i * 1031 spreads the words over the 16-bit range, up to 64953 for word 63, which is no
    // checksum of the rest: the load takes word 63 as it stands.
    for (int i = 0; i < SIM_EEPROM_WORDS; ++i)
        words[i] = static_cast<uint16_t>(i * 1031);
    std::string error;
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
    uint16_t back[SIM_EEPROM_WORDS] = {};
    // missing starts true, so the check below proves the load cleared it.
    bool missing = true;
    ASSERT_EQ(LoadEepromFile(m_Path, back, missing, error), 1) << error;
    EXPECT_FALSE(missing);
    for (int i = 0; i < SIM_EEPROM_WORDS; ++i)
        EXPECT_EQ(back[i], words[i]) << i;
    EXPECT_EQ(Names(m_Dir), std::set<std::string>{"eeprom.txt"});  // no temporary file left
}

// A hand-written file: # starts a comment to the end of the line, words are split by spaces or
// line breaks, and the checksum word is taken as written, not verified.
TEST_F(EepromFile, HandWrittenFileWithCommentsAndDecimalWords)
{
    // A leading zero is decimal: 0102 is 102, not octal 66.
    std::string text = "# my controller\n0102 0x0066 08 0009 ";
    // Words 4 to 62 as their own decimal index, with a line break after each index ending in 9;
    // with the first line's four and the checksum below that makes 64 words.
    for (int i = 4; i < 63; ++i)
        text += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    text += " 0xFFFF # checksum, wrong on purpose\n";
    Write(text);
    uint16_t words[SIM_EEPROM_WORDS] = {};
    bool missing = true;
    std::string error;
    ASSERT_EQ(LoadEepromFile(m_Path, words, missing, error), 1) << error;
    EXPECT_EQ(words[0], 102);
    EXPECT_EQ(words[1], 0x66);
    EXPECT_EQ(words[2], 8);
    EXPECT_EQ(words[3], 9);
    EXPECT_EQ(words[4], 4);
    EXPECT_EQ(words[62], 62);
    EXPECT_EQ(words[63], 0xFFFF);
}

// Saving over a file that already holds an image keeps its comments, spacing, tabs, CRLF and
// missing final line break, and rewrites a word only where its value changed.
TEST_F(EepromFile, AFileKeepsItsCommentsAndLayoutAndOnlyTheChangedWordsChange)
{
    // A hand-written image: comments, decimal and hexadecimal words, odd
    // spacing, a CRLF line and no line break at the end.
    std::string text = "# site 4, panel B\n"
                       "0102 0x0066  1945\t102 # lower corners\n"
                       "  102 0X79A 1945 1945\r\n";
    // Words 8 to 62 are all 0, with a line break after each index i where i % 9 == 8 (8, 17, 26,
    // and so on).
    for (int i = 8; i < 63; ++i)
        text += "0" + std::string(i % 9 == 8 ? "\n" : " ");
    text += "\n0x40cd # checksum";
    Write(text);
    uint16_t words[SIM_EEPROM_WORDS];
    bool missing = true;
    std::string error;
    ASSERT_EQ(LoadEepromFile(m_Path, words, missing, error), 1) << error;
    // An upper-case 0X also marks a hexadecimal word.
    ASSERT_EQ(words[5], 0x79A);

    // A 4-point calibration: new corners and checksum; words 2, 3 and 6 come
    // out as they were.
    const uint16_t corners[8] = {310, 0x0120, 1945, 102, 300, 0x0799, 1945, 1800};
    // Against the file's words, corners 0, 1, 4, 5 and 7 change, and 2, 3 and 6 keep their values
    // 1945, 102 and 1945.
    for (int i = 0; i < 8; ++i)
        words[i] = corners[i];
    words[63] = SimEepromChecksum(words);
    // 0x, four hex digits and the terminating null take 7 of the 8 bytes.
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "0x%04X", words[63]);
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;

    // A changed word keeps its base: word 0, written 0102, becomes decimal 310; words 1 and 5 and
    // the checksum were hexadecimal and come out as 0x with four uppercase digits, whatever their
    // old spelling (0X79A, 0x40cd).
    std::string expected = "# site 4, panel B\n"
                           "310 0x0120  1945\t102 # lower corners\n"
                           "  300 0x0799 1945 1800\r\n";
    for (int i = 8; i < 63; ++i)
        expected += "0" + std::string(i % 9 == 8 ? "\n" : " ");
    expected += "\n" + std::string(checksum) + " # checksum";
    EXPECT_EQ(ReadTextFile(m_Path), expected);

    // Saving the same image again changes nothing.
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
    EXPECT_EQ(ReadTextFile(m_Path), expected);
}

// A file that holds no image, or whose rewritten words would pass EEPROM_FILE_MAX_BYTES, is
// written over with exactly the text a fresh file gets.
TEST_F(EepromFile, AFileThatHoldsNoImageOrWouldGrowTooLongGetsTheSimulatorsLayout)
{
    uint16_t words[SIM_EEPROM_WORDS];
    // Every value is at least 0xF000 (61440), so however it is written it takes more than one
    // character.
    for (int i = 0; i < SIM_EEPROM_WORDS; ++i)
        words[i] = static_cast<uint16_t>(0xF000 + i);
    std::string error;
    const std::string fresh = m_Dir + "/fresh.txt";
    ASSERT_EQ(SaveEepromFile(fresh, words, error), 1) << error;
    const std::string layout = ReadTextFile(fresh);
    EXPECT_EQ(layout.substr(0, layout.find('\n')),
              "# Tessiva controller EEPROM image: 64 words, word 0 first; word 63 is the checksum");
    // The fresh layout puts eight words on a line, each as 0x and four uppercase hex digits.
    EXPECT_NE(layout.find("0xF000 0xF001 0xF002 0xF003 0xF004 0xF005 0xF006 0xF007\n0xF008"), std::string::npos);

    // Words of one digit padded with a comment to the longest file that is
    // read: every word written longer would make it too long to be read back.
    std::string full;
    for (int i = 0; i < 64; ++i)
        full += "1 ";
    full += "#";
    // full is exactly EEPROM_FILE_MAX_BYTES long: 64 words of 1 and a space, a # and the c's that
    // make up the rest.
    full += std::string(EEPROM_FILE_MAX_BYTES - full.size(), 'c');
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no image: three words", "1 2 3 # too few\n"},
        {"at the size limit", full},
    };
    // Both cases must come out byte for byte as the fresh file, so neither the three words nor the
    // padded comment survive the save.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.text);
        ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
        EXPECT_EQ(ReadTextFile(m_Path), layout);
    }
}

// The load takes a regular file of up to EEPROM_FILE_MAX_BYTES; every other case fails with
// missing false and the words untouched.
TEST_F(EepromFile, OnlyARegularFileOfAnImagesSizeIsRead)
{
    std::string words64;
    for (int i = 0; i < 64; ++i)
        words64 += "1 ";
    // The largest file that is read: 64 words and a comment up to the limit.
    std::string padded = words64 + "#";
    padded += std::string(EEPROM_FILE_MAX_BYTES - padded.size(), 'c');
    ASSERT_EQ(padded.size(), static_cast<size_t>(EEPROM_FILE_MAX_BYTES));
    Write(padded);
    uint16_t words[SIM_EEPROM_WORDS] = {};
    bool missing = true;
    std::string error;
    EXPECT_EQ(LoadEepromFile(m_Path, words, missing, error), 1) << error;

    const std::string tooLong = m_Dir + "/long.txt";
    // One byte past the limit.
    Write(padded + "c", tooLong);
    const std::string fifo = m_Dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {"/dev/zero", "is not a regular file"},  // endless: nothing of it is read
        {"/dev/null", "is not a regular file"},
        {m_Dir, "is not a regular file"},
        {fifo, "is not a regular file"},         // no writer: must not wait for one
        {tooLong, "is longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Every word is set to 7 beforehand so that any word written by a failed load would show.
        for (auto& w : words)
            w = 7;
        // Reset for each case, so a false proves this load set it.
        missing = true;
        EXPECT_EQ(LoadEepromFile(c.path, words, missing, error), 0);
        EXPECT_FALSE(missing);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(words[0], 7);
    }
}

// A save through a symbolic link writes the image into the file the link resolves to, following
// relative targets from the link's own folder and chains of links, while the link stays a link
// with its target text unchanged; a dangling link gets its target file created.
TEST_F(EepromFile, ALinkStaysALinkAndTheFileItNamesGetsTheImage)
{
    const std::string target = m_Dir + "/target.txt";
    ASSERT_EQ(mkdir((m_Dir + "/sub").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string link;       // made before the save, pointing at `to`
        std::string to;
        std::string written;    // the file that must hold the image afterwards
    } cases[] = {
        {"a link", m_Dir + "/link", target, target},
        {"a relative link", m_Dir + "/relative", "target.txt", target},
        {"a link from another folder", m_Dir + "/sub/up", "../target.txt", target},
        {"a link to a link", m_Dir + "/link2", m_Dir + "/link", target},
        {"a dangling link", m_Dir + "/dangling", "new.txt", m_Dir + "/new.txt"},
    };
    uint16_t words[SIM_EEPROM_WORDS];
    FactoryEepromImage(words);
    std::string error;
    ASSERT_EQ(SaveEepromFile(target, words, error), 1) << error;
    // The target is made first and given mode 0640, so the cases that write it can check that the
    // mode survives the save.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(symlink(c.to.c_str(), c.link.c_str()), 0);
        // A new seed each case, so words 0 and 63 read back tell this save's image from the one
        // before.
        TestImage(words, ++seed);
        ASSERT_EQ(SaveEepromFile(c.link, words, error), 1) << error;

        struct stat st;
        ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        // readlink does not add a terminating null: the buffer is zeroed and one byte kept back so
        // it ends as a C string.
        char to[256] = {};
        ASSERT_GT(readlink(c.link.c_str(), to, sizeof to - 1), 0);
        EXPECT_EQ(std::string(to), c.to);
        ASSERT_EQ(lstat(c.written.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Only target was given 0640; new.txt is created by the save of the dangling link.
        if (c.written == target) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);  // the image keeps its permissions
        }

        uint16_t back[SIM_EEPROM_WORDS] = {};
        bool missing = true;
        ASSERT_EQ(LoadEepromFile(c.written, back, missing, error), 1) << error;
        EXPECT_EQ(back[0], words[0]);
        EXPECT_EQ(back[63], words[63]);
    }
    // Nothing else was left in either folder.
    EXPECT_EQ(Names(m_Dir),
              (std::set<std::string>{"target.txt", "new.txt", "link", "relative", "link2", "dangling", "sub"}));
    // The save through sub/up left nothing behind in the link's own folder.
    EXPECT_EQ(Names(m_Dir + "/sub"), std::set<std::string>{"up"});
}

// A user that no test runs as; only root may give a file to it.
const uid_t kOtherUser = 65534;
const gid_t kOtherGroup = 65534;

// Run by root, a save over another user's file keeps its owner, group and mode, set-user-ID and
// set-group-ID bits included; anyone else cannot chown and the test is skipped.
TEST_F(EepromFile, RootRewritingAnotherUsersFileLeavesItTheirs)
{
    uint16_t words[SIM_EEPROM_WORDS];
    FactoryEepromImage(words);
    std::string error;
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
    if (chown(m_Path.c_str(), kOtherUser, kOtherGroup) != 0)
        GTEST_SKIP() << "only root may give a file to another user: " << std::strerror(errno);
    ASSERT_EQ(chmod(m_Path.c_str(), 06640), 0);  // the set-id bits go with a change of owner
    words[0] = 0x1234;
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
    struct stat st;
    ASSERT_EQ(stat(m_Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherGroup);
    EXPECT_EQ(st.st_mode & 07777, 06640u);
    // The new word reached the file, so the save really took place.
    EXPECT_NE(ReadTextFile(m_Path).find("0x1234"), std::string::npos);
}

// A writer without CAP_CHOWN replacing another user's file: the file becomes the writer's own,
// keeps its group only when the writer belongs to that group, else takes the writer's effective
// group, and keeps its mode.
TEST_F(EepromFile, AWriterWhoMayNotKeepTheOwnerKeepsTheGroupIfTheirs)
{
    uint16_t words[SIM_EEPROM_WORDS];
    FactoryEepromImage(words);
    std::string error;
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
    if (chown(m_Path.c_str(), kOtherUser, kOtherGroup) != 0)
        GTEST_SKIP() << "only root may give a file to another user: " << std::strerror(errno);
    ASSERT_EQ(chmod(m_Path.c_str(), 0664), 0);
    // getgroups(0, nullptr) returns the count; the writer's groups are kept so they can be
    // restored after each case.
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    ASSERT_EQ(getgroups(static_cast<int>(groups.size()), groups.data()), static_cast<int>(groups.size()));
    struct Case {
        const char* what;
        std::vector<gid_t> groups;  // the writer's other groups
        gid_t group;                // the group of the new file
    } cases[] = {
        {"a writer in the file's group", {kOtherGroup}, kOtherGroup},
        {"a writer outside it", {}, getegid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's save made the file the writer's, so each case first gives it back to
        // the other user.
        ASSERT_EQ(chown(m_Path.c_str(), kOtherUser, kOtherGroup), 0);
        // setgroups itself needs privilege, so it runs before the capability is dropped, and is
        // restored after it is given back.
        ASSERT_EQ(setgroups(c.groups.size(), c.groups.data()), 0);
        {
            // A writer who may not give files away, as any user but root.
            WithoutCapabilities plain({CAP_CHOWN});
            ASSERT_TRUE(plain.ok());
            // Word 0 changes each case, so the load below shows this save's image.
            words[0] = static_cast<uint16_t>(words[0] + 1);
            EXPECT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
        }
        ASSERT_EQ(setgroups(groups.size(), groups.data()), 0);
        struct stat st;
        ASSERT_EQ(stat(m_Path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid());  // the writer's own now
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        uint16_t back[SIM_EEPROM_WORDS] = {};
        bool missing = true;
        ASSERT_EQ(LoadEepromFile(m_Path, back, missing, error), 1) << error;
        EXPECT_EQ(back[0], words[0]);
    }
}

// A link that loops and a link into a missing folder both fail the save with the link's name in
// the message, and both remain links.
TEST_F(EepromFile, ALinkThatLeadsNowhereUsableIsRefused)
{
    const std::string loop = m_Dir + "/loop";
    const std::string lost = m_Dir + "/lost";
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    ASSERT_EQ(symlink("no-such-folder/e.txt", lost.c_str()), 0);
    uint16_t words[SIM_EEPROM_WORDS];
    FactoryEepromImage(words);
    for (const std::string& link : {loop, lost}) {
        SCOPED_TRACE(link);
        std::string error;
        EXPECT_EQ(SaveEepromFile(link, words, error), 0);
        EXPECT_NE(error.find("cannot write EEPROM file " + link), std::string::npos) << error;
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // The loop cannot be read either, and is not taken for a missing file.
    bool missing = true;
    std::string error;
    EXPECT_EQ(LoadEepromFile(loop, words, missing, error), 0);
    EXPECT_FALSE(missing);
    // The failed saves left no temporary file behind.
    EXPECT_EQ(Names(m_Dir), (std::set<std::string>{"loop", "lost"}));
}

// CheckEepromFileSavable and SaveEepromFile are run on each name and must agree: the same result,
// the same message on refusal, and a refused file left as it was, neither created nor removed.
TEST_F(EepromFile, OnlyANameThatCanTakeTheImageIsAccepted)
{
    uint16_t words[SIM_EEPROM_WORDS];
    FactoryEepromImage(words);
    // A sticky folder, open to all, as /tmp, and a file in it (0666, as open
    // as it gets), each of the user's own or of another user's. Empty when
    // files cannot be given away here (only root may).
    auto inStickyFolder = [&](const std::string& d, bool othersFolder, bool othersFile, bool makeFile) {
        const std::string folder = d + "/sticky", file = folder + "/e";
        // chmod sets 01777 exactly; the mode given to mkdir would be narrowed by the umask.
        if (mkdir(folder.c_str(), 0700) != 0 || chmod(folder.c_str(), 01777) != 0)
            return std::string();
        if (makeFile) {
            Write("1\n", file);
            if (chmod(file.c_str(), 0666) != 0 || (othersFile && chown(file.c_str(), kOtherUser, kOtherGroup) != 0))
                return std::string();
        }
        // The folder is given away last, after the file is made in it, and to kOtherUser - 1, so
        // its owner differs from the file's.
        if (othersFolder && chown(folder.c_str(), kOtherUser - 1, kOtherGroup - 1) != 0)
            return std::string();
        return file;
    };
    // Each case in a folder of its own; setup returns the name given to the save.
    struct Case {
        const char* what;
        std::function<std::string(const std::string& dir)> setup;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"a writable file", [&](const std::string& d) { Write("1\n", d + "/e"); return d + "/e"; }, nullptr},
        {"a missing file", [](const std::string& d) { return d + "/e"; }, nullptr},
        {"a read-only file",
         [&](const std::string& d) {
             Write("1\n", d + "/e");
             chmod((d + "/e").c_str(), 0444);
             return d + "/e";
         },
         "is read-only"},
        {"a file of the user's that only others may write",
         [&](const std::string& d) {
             Write("1\n", d + "/e");
             // 0466: the owner's bits give only read, and for the owner only those bits count, so
             // the user cannot write it though group and others may.
             chmod((d + "/e").c_str(), 0466);
             return d + "/e";
         },
         "Permission denied"},
        {"a file in a folder that takes no new file",
         [&](const std::string& d) {
             Write("1\n", d + "/e");
             // Without write permission on the folder no entry can be made or replaced in it.
             chmod(d.c_str(), 0555);
             return d + "/e";
         },
         "folder"},
        {"a missing file in such a folder",
         [](const std::string& d) {
             chmod(d.c_str(), 0555);
             return d + "/e";
         },
         "folder"},
        {"a file in a folder that cannot be listed (nor synced)",
         [&](const std::string& d) {
             Write("1\n", d + "/e");
             // 0333: write and search but no read, so the folder cannot be listed.
             chmod(d.c_str(), 0333);
             return d + "/e";
         },
         "folder"},
        {"a missing folder", [](const std::string& d) { return d + "/none/e"; }, "No such file"},
        {"a link in a closed folder to a file in an open one",
         [&](const std::string& d) {
             mkdir((d + "/open").c_str(), 0700);
             mkdir((d + "/closed").c_str(), 0700);
             Write("1\n", d + "/open/e");
             symlink("../open/e", (d + "/closed/link").c_str());
             // The folder is closed only after the link is made in it; the file the link names
             // lives in the open folder, so the save is accepted.
             chmod((d + "/closed").c_str(), 0555);
             return d + "/closed/link";
         },
         nullptr},
        {"a link in an open folder to a file in a closed one",
         [&](const std::string& d) {
             mkdir((d + "/closed").c_str(), 0700);
             Write("1\n", d + "/closed/e");
             symlink("closed/e", (d + "/link").c_str());
             // Closed after the file is written, so the file exists but its folder takes no new
             // entry.
             chmod((d + "/closed").c_str(), 0555);
             return d + "/link";
         },
         "folder"},
        {"a link to a missing file in a closed folder",
         [&](const std::string& d) {
             // Made closed from the start, so the file the link names can never be created.
             mkdir((d + "/closed").c_str(), 0555);
             symlink("closed/e", (d + "/link").c_str());
             return d + "/link";
         },
         "folder"},
        // The rename that puts the image in place may not replace another
        // user's file in a sticky folder that is not the user's either.
        {"another user's file in another user's sticky folder",
         [&](const std::string& d) { return inStickyFolder(d, true, true, true); },
         "is sticky, and neither it nor the file belongs to this user: Operation not permitted; use a file in a "
         "folder of your own (a copy of this one keeps its image)"},
        {"another user's file in the user's own sticky folder",
         [&](const std::string& d) { return inStickyFolder(d, false, true, true); }, nullptr},
        {"the user's own file in another user's sticky folder",
         [&](const std::string& d) { return inStickyFolder(d, true, false, true); }, nullptr},
        {"a missing file in another user's sticky folder",
         [&](const std::string& d) { return inStickyFolder(d, true, false, false); }, nullptr},
    };
    // As a user whom the permissions bind (the tests may run as root).
    WithoutCapabilities plain({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER});
    // Every case runs with the dropped capabilities, so the permission bits apply even when the
    // tests run as root.
    ASSERT_TRUE(plain.ok());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = m_Dir + "/case" + std::to_string(++n);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string path = c.setup(dir);
        // An empty name means the sticky setup could not give a file away.
        if (path.empty()) {
            std::printf("skipped: only root may give a file to another user (%s)\n", c.what);
            continue;
        }
        std::string error;
        EXPECT_EQ(CheckEepromFileSavable(path, error), c.refusal ? 0 : 1) << error;
        if (c.refusal) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
        // The save agrees with the check, and leaves a refused file as it was.
        std::string before;
        // Whether the file existed is noted first, so a refused save can be seen neither to create
        // nor to remove it.
        const bool existed = access(path.c_str(), F_OK) == 0;
        if (existed)
            before = ReadTextFile(path);
        std::string saveError;
        EXPECT_EQ(SaveEepromFile(path, words, saveError), c.refusal ? 0 : 1) << saveError;
        if (c.refusal) {
            // The save refuses with exactly the check's message.
            EXPECT_EQ(saveError, error);
            EXPECT_EQ(access(path.c_str(), F_OK) == 0, existed);
            if (existed) {
                EXPECT_EQ(ReadTextFile(path), before);
            }
        }
    }
}

// A file mode 0444 is refused by the check and by the save, named directly or through a link, even
// for root, who could write it.
TEST_F(EepromFile, AReadOnlyFileIsLeftAloneEvenByRoot)
{
    // Whoever runs the test: a file with no write permission for anyone.
    uint16_t words[SIM_EEPROM_WORDS];
    FactoryEepromImage(words);
    std::string error;
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;
    ASSERT_EQ(chmod(m_Path.c_str(), 0444), 0);
    const std::string before = ReadTextFile(m_Path);
    const std::string link = m_Dir + "/link";
    ASSERT_EQ(symlink("eeprom.txt", link.c_str()), 0);
    words[0] = 0x1234;
    for (const std::string& path : {m_Path, link}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CheckEepromFileSavable(path, error), 0);
        // The message names the path as given: for the link case, the link's own name.
        EXPECT_EQ(error, "EEPROM file " + path + " is read-only: it is not overwritten");
        EXPECT_EQ(SaveEepromFile(path, words, error), 0);
        EXPECT_EQ(ReadTextFile(m_Path), before);
    }
    // Neither refusal left a temporary file.
    EXPECT_EQ(Names(m_Dir), (std::set<std::string>{"eeprom.txt", "link"}));
}

TEST_F(EepromFile, BadFilesAreRefusedAndLeaveTheImageAlone)
{
    std::string words63;
    for (int i = 0; i < 63; ++i)
        words63 += "1 ";
    // A file without a word has nothing to lose: the way to the factory
    // image is to remove it. One that holds words may be a damaged image of
    // value: the message offers to mend it and says what removing it loses.
    const std::string remove = "remove it, and the simulator creates it with the factory image";
    const std::string mendOrRemove =
        "mend it; or remove it, losing what it holds, and the simulator creates it with the factory image";
    const struct Case {
        std::string text;
        std::string says;  // the whole message, after the file's name
    } cases[] = {
        {"", " holds 0 words, not 64: " + remove},
        {"# only a comment\n\n", " holds 0 words, not 64: " + remove},
        {words63, " holds 63 words, not 64: " + mendOrRemove},
        {"0x1 0x2 0x3\n", " holds 3 words, not 64: " + mendOrRemove},
        {words63 + "1 1", " holds more than 64 words: " + mendOrRemove},
        {words63 + "0x10000", " line 1: '0x10000' is not a word (0 to 0xFFFF): " + mendOrRemove},  // beyond 16 bits
        {words63 + "-1", " line 1: '-1' is not a word (0 to 0xFFFF): " + mendOrRemove},
        {words63 + "-0", " line 1: '-0' is not a word (0 to 0xFFFF): " + mendOrRemove},  // a word has no sign
        {words63 + "+1", " line 1: '+1' is not a word (0 to 0xFFFF): " + mendOrRemove},
        {"one", " line 1: 'one' is not a word (0 to 0xFFFF): " + mendOrRemove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write(c.text);
        uint16_t words[SIM_EEPROM_WORDS];
        for (auto& w : words)
            w = 7;
        bool missing = true;
        std::string error;
        EXPECT_EQ(LoadEepromFile(m_Path, words, missing, error), 0);
        EXPECT_FALSE(missing);
        // The whole message must match, from the file's name to the end.
        EXPECT_EQ(error, "EEPROM file " + m_Path + c.says);
        EXPECT_EQ(words[0], 7);
    }
}

TEST_F(EepromFile, AMissingFileIsToldApart)
{
    uint16_t words[SIM_EEPROM_WORDS];
    bool missing = false;
    std::string error;
    EXPECT_EQ(LoadEepromFile(m_Dir + "/none.txt", words, missing, error), 0);
    // Only a name that does not exist sets missing true; the other failed loads in these tests
    // leave it false.
    EXPECT_TRUE(missing);
}

}  // namespace
