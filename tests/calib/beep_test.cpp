// The console beep where no console tone exists: the bell character stands in
// for each tone, and a console that cannot be opened keeps the beep silent.
// A named pipe stands in for a console whose open would wait (a serial line
// without carrier): the beep must neither wait for it nor hand it on to a
// program the process starts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "calib/beep.h"
#include "tests/support/test_dir.h"
#include "tests/support/wait_until.h"

namespace {

class BeepTest : public ::testing::Test {
protected:
    void TearDown() override { CBeep::SetDevicePath(nullptr); }
};

size_t Bells(const std::string& s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\a'));
}

TEST_F(BeepTest, ProductionConsoleIsDevConsole)
{
    EXPECT_STREQ("/dev/console", CBeep::DevicePath());
}

TEST_F(BeepTest, RefusedToneGivesOneBellWithTheDefaultTiming)
{
    // /dev/null opens for writing but is no virtual terminal: KIOCSOUND fails.
    CBeep::SetDevicePath("/dev/null");
    CBeep beep;
    EXPECT_EQ(1000, beep.m_Frequency);
    EXPECT_EQ(200, beep.m_Duration);
    EXPECT_EQ(1, beep.m_Count);
    EXPECT_EQ(100, beep.m_Gap);
    EXPECT_EQ(0, beep.m_GapAfterLast);

    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    beep.Play();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("\a", out);
    EXPECT_EQ(-1, beep.m_Fd);
    // One tone of 200 ms and no pause after the last: the tone's length is
    // the lower bound (no upper bound: a loaded machine may be slow).
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 195);
}

TEST_F(BeepTest, OneBellPerTone)
{
    CBeep::SetDevicePath("/dev/null");
    struct Case {
        int count;
        size_t bells;
    };
    for (const Case& c : {Case{3, 3}, Case{0, 0}, Case{-2, 0}}) {
        CBeep beep;
        beep.m_Count = c.count;
        beep.m_Duration = 1;
        beep.m_Gap = 1;
        testing::internal::CaptureStdout();
        beep.Play();
        EXPECT_EQ(c.bells, Bells(testing::internal::GetCapturedStdout())) << "count " << c.count;
        EXPECT_EQ(-1, beep.m_Fd);
    }
}

// Where a descriptor of this process points.
std::string LinkOf(const std::string& fd)
{
    char target[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// The open flags of this process's descriptor of path other than the one
// given, as /proc shows them; -1 when there is none.
long FlagsOfOtherDescriptor(const std::string& path, int other)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    long flags = -1;
    while (const dirent* entry = readdir(dir)) {
        const std::string fd = entry->d_name;
        if (fd == "." || fd == ".." || fd == std::to_string(other) || LinkOf(fd) != path)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + fd);
        std::string key;
        long value = -1;
        while (info >> key) {
            if (key == "flags:") {
                info >> std::oct >> value;
                break;
            }
        }
        // Still the same file: the number was not closed and reused meanwhile.
        if (value >= 0 && LinkOf(fd) == path) {
            flags = value;
            break;
        }
    }
    closedir(dir);
    return flags;
}

class BeepPipeTest : public BeepTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.ok());
        m_Pipe = m_Dir.path() + "/console";
        ASSERT_EQ(0, mkfifo(m_Pipe.c_str(), 0600));
        CBeep::SetDevicePath(m_Pipe.c_str());
    }

    TestDir m_Dir{"beep"};
    std::string m_Pipe;
};

// Nobody reads the pipe: a blocking open would wait for a reader for ever.
// The beep does not wait; it finds no console and is silent. Should the open
// wait after all, a reader comes after 10 s so that the test ends.
TEST_F(BeepPipeTest, ConsoleOpenDoesNotWaitForTheLine)
{
    CBeep beep;
    std::atomic<bool> played{false};
    testing::internal::CaptureStdout();
    std::thread player([&] {
        beep.Play();
        played = true;
    });
    const bool returned = WaitUntil([&] { return played.load(); }, std::chrono::seconds(10));
    if (!returned) {
        const int reader = open(m_Pipe.c_str(), O_RDONLY | O_NONBLOCK);
        player.join();
        if (reader >= 0)
            close(reader);
    } else {
        player.join();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(returned) << "the beep waited in the open of its console";
    EXPECT_EQ(returned ? "" : "\a", out);
    EXPECT_EQ(-1, beep.m_Fd);
}

// While the beep holds its console, the descriptor is non-blocking and
// closed on exec. The pipe has a reader, so the open succeeds; a pipe
// refuses the tone, so the beep rings the bell and holds the descriptor for
// the tone's length. The tone is a minute long, so a loaded machine cannot
// miss it; once the test has looked, a signal cuts the tone's sleep short.
TEST_F(BeepPipeTest, ConsoleIsHeldNonBlockingAndClosedOnExec)
{
    struct sigaction wake = {};
    wake.sa_handler = [](int) {};  // no SA_RESTART: the sleep ends early
    struct sigaction before = {};
    ASSERT_EQ(0, sigaction(SIGUSR1, &wake, &before));
    const int reader = open(m_Pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CBeep beep;
    beep.m_Duration = 60000;
    testing::internal::CaptureStdout();
    std::atomic<bool> played{false};
    std::thread player([&] {
        beep.Play();
        played = true;
    });
    long flags = -1;
    const bool seen = WaitUntil([&] { return (flags = FlagsOfOtherDescriptor(m_Pipe, reader)) >= 0; },
                                std::chrono::seconds(30), std::chrono::milliseconds(1));
    // A signal that comes before the sleep has begun is lost: send it until
    // the beep has returned.
    const bool ended = WaitUntil([&] {
        pthread_kill(player.native_handle(), SIGUSR1);
        return played.load();
    }, std::chrono::seconds(90), std::chrono::milliseconds(20));
    player.join();
    sigaction(SIGUSR1, &before, nullptr);
    close(reader);
    EXPECT_EQ("\a", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(ended);
    EXPECT_EQ(-1, beep.m_Fd);
    ASSERT_TRUE(seen) << "the beep's descriptor was not found";
    EXPECT_EQ(O_WRONLY, flags & O_ACCMODE);
    EXPECT_NE(0, flags & O_NONBLOCK) << std::oct << flags;
    EXPECT_NE(0, flags & O_CLOEXEC) << std::oct << flags;
}

TEST_F(BeepTest, ConsoleThatCannotBeOpenedIsSilent)
{
    CBeep::SetDevicePath("/nonexistent/console");
    CBeep beep;
    testing::internal::CaptureStdout();
    beep.Play();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(-1, beep.m_Fd);
}

}  // namespace
