#include "app/usb_check.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "port/debug.h"

namespace {

int SystemOpen(const char* path, int flags)
{
    return open(path, flags);
}

int SystemGetRawInfo(int fd, struct hidraw_devinfo* info)
{
    return ioctl(fd, HIDIOCGRAWINFO, info);
}

int SystemClose(int fd)
{
    return close(fd);
}

const tagHidrawOps kSystemOps = {SystemOpen, SystemGetRawInfo, SystemClose};
const tagHidrawOps* s_pOps = &kSystemOps;

}  // namespace

const tagHidrawOps* SetHidrawOps(const tagHidrawOps* ops)
{
    const tagHidrawOps* previous = s_pOps;
    s_pOps = ops ? ops : &kSystemOps;
    return previous;
}

int CheckUSBDeviceVendor(const char* deviceName, char* productID, uint16_t expectedVendor)
{
    // Read-write, as the controller's own tools open it: a node the user may
    // only read counts as one that cannot be opened.
    int fd = s_pOps->Open(deviceName, O_RDWR);
    if (fd < 0) {
        DBG_PRINTF(DBG_SETUP, "(E) CheckUSBDevice: cannot open %s\n", deviceName);
        return 0;
    }

    struct hidraw_devinfo info = {};
    if (s_pOps->GetRawInfo(fd, &info) < 0) {
        // A record the driver did not fill is never compared.
        DBG_PRINTF(DBG_SETUP, "(E) CheckUSBDevice: HIDIOCGRAWINFO failed on %s\n", deviceName);
        s_pOps->Close(fd);
        return 0;
    }

    // The kernel declares both identifiers as signed 16-bit; USB defines them
    // unsigned, and 0x8000 and above must neither sign-extend nor mismatch.
    const uint16_t vendor = static_cast<uint16_t>(info.vendor);
    const uint16_t product = static_cast<uint16_t>(info.product);
    DBG_PRINTF(DBG_SETUP, "(I) CheckUSBDevice: %s VID=%04X PID=%04X\n", deviceName, vendor, product);

    if (vendor == expectedVendor) {
        std::snprintf(productID, 5, "%04X", static_cast<unsigned>(product));
        s_pOps->Close(fd);
        return 1;
    }
    s_pOps->Close(fd);
    return 0;
}

int CheckUSBDevice(char* deviceName, char* productID)
{
    return CheckUSBDeviceVendor(deviceName, productID, kExpectedUsbVendorId);
}
