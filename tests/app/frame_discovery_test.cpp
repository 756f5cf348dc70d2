// Discovery of one device and the enabling rule, in-process: the daemon's
// side is the in-process stand-in, the hidraw node the test's own. Every case
// runs as its own process, so each finds a fresh device table.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <string>

#include "app/frame.h"
#include "app/usb_check.h"
#include "tests/app/box_watcher.h"
#include "tests/support/inproc_daemon.h"
#include "tests/support/xvfb_server.h"

namespace {

// State of the fake hidraw node, read by the three hooks below. opened and closed count the calls,
// so the test can check how often the dialog opened the node and whether it closed what it opened.
struct Node {
    bool opens = true;
    uint16_t vendor = kExpectedUsbVendorId;
    uint16_t product = 0x0001;
    int opened = 0;
    int closed = 0;
};
Node s_node;

// Returns the made-up descriptor 42 only for a read-write open while opens is set. Any other
// flags, or opens cleared, fail with -1. Every attempt is counted, including the failed ones.
int NodeOpen(const char*, int flags)
{
    ++s_node.opened;
    return s_node.opens && flags == O_RDWR ? 42 : -1;
}
int NodeInfo(int, struct hidraw_devinfo* info)
{
    // Reports the configured identifiers through the kernel's signed fields; a product of 0xC001
    // is expected back as the text "C001".
    info->vendor = static_cast<__s16>(s_node.vendor);
    info->product = static_cast<__s16>(s_node.product);
    return 0;
}
int NodeClose(int)
{
    ++s_node.closed;
    return 0;
}
// Installed with SetHidrawOps for one case and swapped back for the previous table at the case's
// end.
const tagHidrawOps kNodeOps = {NodeOpen, NodeInfo, NodeClose};

// vendorXor is applied to the expected vendor id, so 0 keeps that vendor and 0x0100 gives one that
// differs in one bit. usbChecked says whether the node should be opened at all.
struct DeviceCase {
    const char* label;
    const char* node;
    bool opens;
    uint16_t vendorXor;  // 0: the expected vendor
    uint16_t product;
    bool usbChecked;
    const char* pidText;
    bool calibrations;  // the three calibration buttons enabled
};

// Lets gtest print a case by its label instead of dumping its bytes.
void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.label;
}

class FrameDiscovery : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(FrameDiscovery, OneDeviceIsOpenedAndTheRuleEnablesItsFunctions)
{
    const DeviceCase& c = GetParam();
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    ASSERT_NE(TestApplication(), nullptr);

    // Reset for each case because the hooks read this one global.
    s_node = Node();
    s_node.opens = c.opens;
    s_node.vendor = static_cast<uint16_t>(kExpectedUsbVendorId ^ c.vendorXor);
    s_node.product = c.product;
    const tagHidrawOps* previous = SetHidrawOps(&kNodeOps);

    InprocDaemon::Config config;
    config.nodeName = c.node;
    InprocDaemon daemon(config);
    ASSERT_TRUE(daemon.ok());
    {
        BoxWatcher watcher;
        CCalib dialog;
        // No message box may appear during construction, since every case has one device in the
        // table.
        EXPECT_TRUE(watcher.boxes().empty());
        ASSERT_NE(dialog.m_pPort, nullptr);
        EXPECT_TRUE(dialog.m_DeviceFound);
        EXPECT_STREQ(dialog.m_DeviceName, c.node);
        EXPECT_STREQ(dialog.m_ProductID, c.pidText);
        // Only node names containing "hidraw" are opened. Serial names leave the count at 0, and
        // hidraw names open the node exactly once.
        EXPECT_EQ(s_node.opened, c.usbChecked ? 1 : 0);
        // The node is closed once, and only after an open that succeeded; a failed open leaves
        // nothing to close.
        EXPECT_EQ(s_node.closed, s_node.opened == 1 && c.opens ? 1 : 0);

        // Opened and running, whatever the device turned out to be.
        EXPECT_NE(dialog.m_pPort->m_pUser2DaemonFifo, nullptr);
        EXPECT_NE(dialog.m_pPort->m_pDaemon2UserFifo, nullptr);
        // The port is set up and its Running flag reads 1 whether or not the product was
        // recognised.
        EXPECT_EQ(dialog.m_pPort->Running.load(), 1);
        EXPECT_STREQ(dialog.m_pPort->m_PortName, c.node);

        // The value labels show the two texts.
        QStringList shown;
        for (QLabel* label : dialog.m_pHardwareBox->findChildren<QLabel*>())
            shown << label->text();
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.node)));
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.pidText)));

        EXPECT_TRUE(dialog.m_pFunctionBox->isEnabled());
        for (QPushButton* b : dialog.m_pFunctionBox->findChildren<QPushButton*>()) {
            SCOPED_TRACE(b->text().toStdString());
            // Draw Test is enabled for any found device. The three calibration buttons are enabled
            // only where the case says so: for serial nodes and for product 0001 from the expected
            // vendor.
            EXPECT_EQ(b->isEnabled(), b->text() == "Draw Test" || c.calibrations);
        }
        daemon.ClearRequests();
    }
    // Shut-down told the controller to stop diverting its reports.
    const std::vector<uint32_t> formats = daemon.BranchHistory();
    // The dialog was destroyed at the end of the block above, so the last branch format recorded
    // must be the 0 sent while it shut down.
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.back(), 0u);
    // Puts back the hidraw table that was in force before this case.
    SetHidrawOps(previous);
}

// The label becomes the test's name. pidText is the product as four upper-case hex digits,
// "Unknown" when the vendor differs or the open fails, and "RS232" for names without "hidraw".
INSTANTIATE_TEST_SUITE_P(
    Devices, FrameDiscovery,
    ::testing::Values(
        DeviceCase{"SerialNode", "/dev/ttyS0", true, 0, 0x0001, false, "RS232", true},
        DeviceCase{"UsbPid0001", "/dev/hidraw0", true, 0, 0x0001, true, "0001", true},
        DeviceCase{"UsbPid0002", "/dev/hidraw0", true, 0, 0x0002, true, "0002", false},
        DeviceCase{"UsbPidC001", "/dev/hidraw1", true, 0, 0xC001, true, "C001", false},
        // "0001" is looked for anywhere in the text.
        DeviceCase{"UsbPid0010", "/dev/hidraw1", true, 0, 0x0010, true, "0010", false},
        DeviceCase{"UsbPid1000", "/dev/hidraw1", true, 0, 0x1000, true, "1000", false},
        DeviceCase{"OtherVendor", "/dev/hidraw0", true, 0x0100, 0x0001, true, "Unknown", false},
        DeviceCase{"NodeCannotBeOpened", "/dev/hidraw0", false, 0, 0x0001, true, "Unknown", false},
        // The test for "hidraw" is a case-sensitive substring test.
        DeviceCase{"UpperCaseIsSerial", "/dev/HIDRAW0", true, 0, 0x0002, false, "RS232", true},
        DeviceCase{"HidrawAnywhere", "/dev/usb/my-hidraw-panel", true, 0, 0x0002, true, "0002", false}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.label); });

}  // namespace
