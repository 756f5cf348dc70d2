/* A hidraw node for the real program on a machine that has none, loaded with
 * LD_PRELOAD by the end-to-end tests:
 *
 *   FAKE_HIDRAW_NODE=/dev/hidraw0   the node name that is "present"
 *   FAKE_HIDRAW_VID=0x2A5E          vendor identifier the raw-info request gives
 *   FAKE_HIDRAW_PID=0x0001          product identifier
 *   FAKE_HIDRAW_FAIL=open|info      make the open or the raw-info request fail
 *
 * Opening the node opens /dev/null in its place; HIDIOCGRAWINFO on that
 * descriptor fills the record from the variables. Everything else goes to the
 * C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int s_fakeFd = -1;

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*IoctlFn)(int, unsigned long, ...);
typedef int (*CloseFn)(int);

static int IsFakeNode(const char* path)
{
    const char* node = getenv("FAKE_HIDRAW_NODE");
    return node && path && strcmp(node, path) == 0;
}

static int FailStep(const char* step)
{
    const char* fail = getenv("FAKE_HIDRAW_FAIL");
    return fail && strcmp(fail, step) == 0;
}

static int OpenWith(const char* symbol, const char* path, int flags, mode_t mode)
{
    OpenFn real = (OpenFn)dlsym(RTLD_NEXT, symbol);
    if (IsFakeNode(path)) {
        if (FailStep("open") || (flags & O_ACCMODE) != O_RDWR) {
            errno = EACCES;
            return -1;
        }
        OpenFn plain = (OpenFn)dlsym(RTLD_NEXT, "open");
        s_fakeFd = plain("/dev/null", O_RDWR);
        return s_fakeFd;
    }
    return real(path, flags, mode);
}

static mode_t ModeArg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenWith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenWith("open64", path, flags, mode);
}

/* The checked forms that _FORTIFY_SOURCE builds call. */
int __open_2(const char* path, int flags)
{
    return OpenWith("__open_2", path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
    return OpenWith("__open64_2", path, flags, 0);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (fd >= 0 && fd == s_fakeFd && request == HIDIOCGRAWINFO) {
        if (FailStep("info")) {
            errno = EIO;
            return -1;
        }
        struct hidraw_devinfo* info = (struct hidraw_devinfo*)arg;
        const char* vid = getenv("FAKE_HIDRAW_VID");
        const char* pid = getenv("FAKE_HIDRAW_PID");
        info->bustype = 3; /* BUS_USB */
        info->vendor = (__s16)strtoul(vid ? vid : "0", NULL, 0);
        info->product = (__s16)strtoul(pid ? pid : "0", NULL, 0);
        return 0;
    }
    IoctlFn real = (IoctlFn)dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, arg);
}

int close(int fd)
{
    if (fd >= 0 && fd == s_fakeFd)
        s_fakeFd = -1;
    CloseFn real = (CloseFn)dlsym(RTLD_NEXT, "close");
    return real(fd);
}
