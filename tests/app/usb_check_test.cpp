// CheckUSBDevice through a stand-in for the hidraw node: this machine has no
// controller, so open, the raw-info request and close are the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/usb_check.h"
#include "tests/support/test_dir.h"

namespace {

// What the stand-in node does and what the check did with it.
struct FakeNode {
    int openResult = 7;       // descriptor, or -1
    int infoResult = 0;       // ioctl result, or -1
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string openedPath;
    int openFlags = -1;
    int infoCalls = 0;
    std::vector<int> closed;
};
FakeNode* s_node = nullptr;

int FakeOpen(const char* path, int flags)
{
    s_node->openedPath = path;
    s_node->openFlags = flags;
    return s_node->openResult;
}

int FakeGetRawInfo(int fd, struct hidraw_devinfo* info)
{
    EXPECT_EQ(fd, s_node->openResult);
    ++s_node->infoCalls;
    if (s_node->infoResult < 0) {
        // A failing driver may leave anything in the record.
        info->vendor = static_cast<__s16>(kExpectedUsbVendorId);
        info->product = 1;
        return -1;
    }
    info->bustype = 3;  // BUS_USB
    info->vendor = static_cast<__s16>(s_node->vendor);
    info->product = static_cast<__s16>(s_node->product);
    return s_node->infoResult;
}

int FakeClose(int fd)
{
    s_node->closed.push_back(fd);
    return 0;
}

const tagHidrawOps kFakeOps = {FakeOpen, FakeGetRawInfo, FakeClose};

class UsbCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_node = &m_node;
        m_previous = SetHidrawOps(&kFakeOps);
        std::strcpy(m_pid, "Unknown");
    }
    void TearDown() override
    {
        SetHidrawOps(m_previous);
        s_node = nullptr;
    }

    int Check(const char* node)
    {
        std::strcpy(m_name, node);
        return CheckUSBDevice(m_name, m_pid);
    }

    FakeNode m_node;
    const tagHidrawOps* m_previous = nullptr;
    char m_name[64] = {};
    char m_pid[64] = {};
};

struct MatchCase {
    uint16_t product;
    const char* text;
};

TEST_F(UsbCheck, ExpectedVendorGivesFourUpperCaseDigits)
{
    const MatchCase cases[] = {
        {0x0001, "0001"}, {0x00AB, "00AB"}, {0xFFFF, "FFFF"}, {0x8000, "8000"},
        {0xC001, "C001"}, {0x0000, "0000"}, {0x0abc, "0ABC"},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.text);
        m_node = FakeNode();
        m_node.vendor = kExpectedUsbVendorId;
        m_node.product = c.product;
        std::memset(m_pid, 'x', sizeof(m_pid));
        EXPECT_EQ(Check("/dev/hidraw3"), 1);
        EXPECT_STREQ(m_pid, c.text);
        // Exactly four digits and their NUL: nothing beyond is touched.
        EXPECT_EQ(m_pid[5], 'x');
        EXPECT_EQ(m_node.openedPath, "/dev/hidraw3");
        EXPECT_EQ(m_node.openFlags, O_RDWR);
        EXPECT_EQ(m_node.closed, std::vector<int>{7});
    }
}

struct MissCase {
    const char* what;
    int openResult;
    int infoResult;
    uint16_t vendor;
    int infoCalls;
    int closes;
};

TEST_F(UsbCheck, EveryOtherOutcomeLeavesTheTextAndNoDescriptor)
{
    const uint16_t expected = kExpectedUsbVendorId;
    const MissCase cases[] = {
        {"node cannot be opened read-write", -1, 0, expected, 0, 0},
        {"raw-info request fails", 7, -1, expected, 1, 1},
        {"another vendor", 7, 0, static_cast<uint16_t>(expected + 1), 1, 1},
        {"vendor differs in its upper byte only", 7, 0, static_cast<uint16_t>(expected ^ 0x8000), 1, 1},
        {"vendor differs in its lower byte only", 7, 0, static_cast<uint16_t>(expected ^ 0x0001), 1, 1},
        {"vendor 0", 7, 0, 0, 1, 1},
    };
    for (const MissCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_node = FakeNode();
        m_node.openResult = c.openResult;
        m_node.infoResult = c.infoResult;
        m_node.vendor = c.vendor;
        m_node.product = 0x0001;
        std::strcpy(m_pid, "Unknown");
        EXPECT_EQ(Check("/dev/hidraw0"), 0);
        EXPECT_STREQ(m_pid, "Unknown");
        EXPECT_EQ(m_node.openFlags, O_RDWR);
        EXPECT_EQ(m_node.infoCalls, c.infoCalls);
        EXPECT_EQ(static_cast<int>(m_node.closed.size()), c.closes);
        for (int fd : m_node.closed)
            EXPECT_EQ(fd, c.openResult);
    }
}

// The kernel's record holds the identifiers as signed 16-bit values; a maker
// whose identifier has the top bit set must still be recognised.
TEST_F(UsbCheck, VendorWithTopBitSetIsComparedUnsigned)
{
    char pid[8] = "Unknown";
    for (uint16_t vendor : {uint16_t(0x8001), uint16_t(0xFFFF), uint16_t(0x1234)}) {
        SCOPED_TRACE(vendor);
        m_node = FakeNode();
        m_node.vendor = vendor;
        m_node.product = 0x8123;
        std::strcpy(pid, "Unknown");
        EXPECT_EQ(CheckUSBDeviceVendor("/dev/hidraw1", pid, vendor), 1);
        EXPECT_STREQ(pid, "8123");
        m_node.vendor = static_cast<uint16_t>(vendor ^ 0xFF00);
        std::strcpy(pid, "Unknown");
        EXPECT_EQ(CheckUSBDeviceVendor("/dev/hidraw1", pid, vendor), 0);
        EXPECT_STREQ(pid, "Unknown");
    }
}

// With the system calls themselves: a missing node, and a node that opens but
// is no hidraw device (the raw-info request fails with ENOTTY).
TEST(UsbCheckSystem, NodesThatAreNoControllerGiveNothing)
{
    char pid[64] = "Unknown";
    char missing[] = "/nonexistent/hidraw9";
    EXPECT_EQ(CheckUSBDevice(missing, pid), 0);
    EXPECT_STREQ(pid, "Unknown");

    TestDir dir("usb");
    ASSERT_TRUE(dir.ok());
    std::string path = dir.path() + "/hidraw0";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    char* regular = &path[0];
    // The check must not leak its descriptor: the next one opened gets the
    // same number as before the call.
    int before = open("/dev/null", O_RDONLY);
    ASSERT_GE(before, 0);
    close(before);
    EXPECT_EQ(CheckUSBDevice(regular, pid), 0);
    EXPECT_STREQ(pid, "Unknown");
    int after = open("/dev/null", O_RDONLY);
    EXPECT_EQ(after, before);
    close(after);
}

}  // namespace
