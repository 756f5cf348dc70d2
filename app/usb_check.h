// USB identity check of a controller behind a Linux hidraw node.
#ifndef APP_USB_CHECK_H
#define APP_USB_CHECK_H

#include <cstdint>

struct hidraw_devinfo;

// The USB vendor identifier of the controller's maker, fixed at build time
// (CMake cache entry MORVIK_USB_VENDOR_ID).
#ifndef MORVIK_USB_VENDOR_ID
#define MORVIK_USB_VENDOR_ID 0x2A5E
#endif
static_assert(MORVIK_USB_VENDOR_ID >= 0 && MORVIK_USB_VENDOR_ID <= 0xFFFF,
              "MORVIK_USB_VENDOR_ID is a 16-bit USB vendor identifier");
constexpr uint16_t kExpectedUsbVendorId = MORVIK_USB_VENDOR_ID;

// Opens deviceName read-write, asks the hidraw driver for the raw device
// information and, when the vendor identifier is the maker's, writes the
// product identifier into productID as four upper-case hexadecimal digits
// ("%04X") and returns 1. Returns 0 in every other case and leaves productID
// untouched. No descriptor stays open.
int CheckUSBDevice(char* deviceName, char* productID);

// The same check against a given vendor identifier.
int CheckUSBDeviceVendor(const char* deviceName, char* productID, uint16_t expectedVendor);

// The three system calls the check makes. The program uses open(2),
// ioctl(HIDIOCGRAWINFO) and close(2); tests put their own in place, since a
// machine without the controller has no hidraw node to open.
struct tagHidrawOps {
    int (*Open)(const char* path, int flags);
    int (*GetRawInfo)(int fd, struct hidraw_devinfo* info);  // ioctl result
    int (*Close)(int fd);
};

// Installs ops (null: the system calls again); returns the ones in use before.
const tagHidrawOps* SetHidrawOps(const tagHidrawOps* ops);

#endif
