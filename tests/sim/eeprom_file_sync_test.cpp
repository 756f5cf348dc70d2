// The EEPROM file on disk through a power loss: the new file's data is synced
// before the rename makes it the image, and the folder after it. This program
// is linked with --wrap=fsync and --wrap=rename, so every sync and rename the
// save makes passes through the recorder below, which can also fail them.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim/eeprom_file.h"
#include "tests/support/test_dir.h"
#include "tests/support/text_file.h"

namespace {

struct FileEvent {
    enum Kind { SYNC_FILE, SYNC_FOLDER, RENAME } m_Kind;
    std::string m_Path;  // the synced file or folder; the rename's source
    std::string m_To;    // the rename's target
    std::string m_Data;  // a synced file's whole content at the time of its sync
};

std::vector<FileEvent> g_Events;
// The sync that fails, with this error: of a file or of a folder.
int g_FailFileSync = 0;
int g_FailFolderSync = 0;

std::string PathOf(int fd)
{
    char path[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_fsync(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return __real_fsync(fd);
    const bool folder = S_ISDIR(st.st_mode);
    // The save's descriptor is open for writing only: the file is read by its name.
    const std::string path = PathOf(fd);
    g_Events.push_back({folder ? FileEvent::SYNC_FOLDER : FileEvent::SYNC_FILE, path, "",
                        folder ? "" : ReadTextFile(path)});
    const int fail = folder ? g_FailFolderSync : g_FailFileSync;
    if (fail) {
        errno = fail;
        return -1;
    }
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    g_Events.push_back({FileEvent::RENAME, from, to, ""});
    return __real_rename(from, to);
}

namespace {

class EepromFileSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.ok());
        // The folder as the kernel names it, as /proc/self/fd shows the files.
        char real[PATH_MAX];
        ASSERT_NE(realpath(m_Folder.path().c_str(), real), nullptr);
        m_Dir = real;
        m_Path = m_Dir + "/eeprom.txt";
        g_Events.clear();
        g_FailFileSync = g_FailFolderSync = 0;
    }
    void TearDown() override { g_FailFileSync = g_FailFolderSync = 0; }

    // 64 words that tell one image from another.
    static void Image(uint16_t words[SIM_EEPROM_WORDS], int seed)
    {
        for (int i = 0; i < SIM_EEPROM_WORDS; ++i)
            words[i] = static_cast<uint16_t>(seed * 100 + i);
    }

    TestDir m_Folder{"eepromsync"};
    std::string m_Dir, m_Path;
};

TEST_F(EepromFileSync, TheWholeNewFileIsSyncedBeforeTheRenameAndTheFolderAfterIt)
{
    uint16_t words[SIM_EEPROM_WORDS];
    Image(words, 1);
    std::string error;
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;  // a new file
    Image(words, 2);
    g_Events.clear();
    ASSERT_EQ(SaveEepromFile(m_Path, words, error), 1) << error;  // over the old one
    const std::string written = ReadTextFile(m_Path);
    ASSERT_NE(written.find("0x00C8"), std::string::npos);  // word 0 of image 2

    ASSERT_EQ(g_Events.size(), 3u);
    const FileEvent& sync = g_Events[0];
    const FileEvent& rename = g_Events[1];
    const FileEvent& folder = g_Events[2];
    EXPECT_EQ(sync.m_Kind, FileEvent::SYNC_FILE);
    EXPECT_EQ(rename.m_Kind, FileEvent::RENAME);
    EXPECT_EQ(folder.m_Kind, FileEvent::SYNC_FOLDER);
    // The file synced is the one renamed into place, with every byte already in it.
    EXPECT_EQ(sync.m_Path, rename.m_Path);
    EXPECT_EQ(rename.m_To, m_Path);
    EXPECT_EQ(sync.m_Data, written);
    EXPECT_EQ(folder.m_Path, m_Dir);
}

// A name that is a link into another folder: the image is renamed into place
// in the folder of the file the link names, and that folder is synced; the
// link's own folder is left as it is.
TEST_F(EepromFileSync, ALinkSyncsTheFolderOfTheFileItNames)
{
    const std::string images = m_Dir + "/images", links = m_Dir + "/links";
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
    const std::string link = links + "/eeprom.txt";
    ASSERT_EQ(symlink("../images/eeprom.txt", link.c_str()), 0);

    uint16_t words[SIM_EEPROM_WORDS];
    Image(words, 3);
    std::string error;
    ASSERT_EQ(SaveEepromFile(link, words, error), 1) << error;
    ASSERT_EQ(g_Events.size(), 3u);
    EXPECT_EQ(g_Events[1].m_Kind, FileEvent::RENAME);
    EXPECT_TRUE(std::filesystem::equivalent(g_Events[1].m_To, images + "/eeprom.txt")) << g_Events[1].m_To;
    EXPECT_EQ(g_Events[2].m_Kind, FileEvent::SYNC_FOLDER);
    EXPECT_EQ(g_Events[2].m_Path, images);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(EepromFileSync, AFailedSyncFailsTheSave)
{
    struct Case {
        const char* what;
        int* fail;
        int error;
        int result;           // what the save returns
        bool newImageStands;  // else the old image is left
    } cases[] = {
        // The new data may not be on disk: it does not replace the old image.
        {"the file's sync fails", &g_FailFileSync, EIO, 0, false},
        // Renamed already, but it may not outlast a power loss.
        {"the folder's sync fails", &g_FailFolderSync, EIO, 0, true},
        // A file system that cannot sync a folder at all.
        {"the folder cannot be synced", &g_FailFolderSync, EINVAL, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t old[SIM_EEPROM_WORDS], fresh[SIM_EEPROM_WORDS];
        Image(old, 1);
        Image(fresh, 2);
        std::string error;
        ASSERT_EQ(SaveEepromFile(m_Path, old, error), 1) << error;
        const std::string oldText = ReadTextFile(m_Path);

        *c.fail = c.error;
        error.clear();
        EXPECT_EQ(SaveEepromFile(m_Path, fresh, error), c.result);
        *c.fail = 0;
        if (c.result == 0) {
            EXPECT_NE(error.find("cannot write EEPROM file " + m_Path), std::string::npos) << error;
            EXPECT_NE(error.find(std::strerror(c.error)), std::string::npos) << error;
        }
        uint16_t back[SIM_EEPROM_WORDS] = {};
        bool missing = true;
        ASSERT_EQ(LoadEepromFile(m_Path, back, missing, error), 1) << error;
        EXPECT_EQ(back[0], c.newImageStands ? fresh[0] : old[0]);
        EXPECT_EQ(back[63], c.newImageStands ? fresh[63] : old[63]);
        if (!c.newImageStands) {
            EXPECT_EQ(ReadTextFile(m_Path), oldText);
        }
        // No temporary file is left behind.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"eeprom.txt"});
        ASSERT_EQ(unlink(m_Path.c_str()), 0);
    }
}

}  // namespace
