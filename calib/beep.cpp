// The console tone after every captured target.
#include "calib/beep.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "port/debug.h"

namespace {

const char kConsolePath[] = "/dev/console";
// Clock of the speaker's timer; KIOCSOUND takes its divisor.
const int kSpeakerClock = 1193180;

const char* g_DevicePath = kConsolePath;

}  // namespace

void CBeep::SetDevicePath(const char* path)
{
    g_DevicePath = path ? path : kConsolePath;
}

const char* CBeep::DevicePath()
{
    return g_DevicePath;
}

CBeep::CBeep()
    : m_Fd(-1), m_Frequency(1000), m_Duration(200), m_Count(1), m_Gap(100), m_GapAfterLast(0)
{
    DBG_PRINTF(DBG_CAL, "CBeep: created\n");
}

CBeep::~CBeep()
{
    DBG_PRINTF(DBG_CAL, "CBeep: destroyed\n");
    if (m_Fd >= 0) {
        ioctl(m_Fd, KIOCSOUND, 0);
        close(m_Fd);
        m_Fd = -1;
    }
}

void CBeep::Play()
{
    // Non-blocking: the beep runs on the receive thread under the port lock,
    // and the open of a serial console without carrier would wait for the
    // line, holding every request and the end of the run. Close-on-exec: a
    // program started meanwhile gets no descriptor of the console.
    m_Fd = open(g_DevicePath, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_Fd < 0) {
        DBG_PRINTF(DBG_CAL, "CBeep: cannot open %s\n", g_DevicePath);
        m_Fd = -1;
        return;
    }
    DBG_PRINTF(DBG_CAL, "CBeep: play %d x %d Hz, %d ms\n", m_Count, m_Frequency, m_Duration);
    if (m_Count > 0) {
        const int divisor = m_Frequency != 0 ? kSpeakerClock / m_Frequency : 0;
        for (int j = 1;; ++j) {
            if (ioctl(m_Fd, KIOCSOUND, divisor) < 0) {
                // No virtual terminal behind the console: ring the terminal bell.
                std::fputc('\a', stdout);
            }
            usleep(static_cast<useconds_t>(m_Duration) * 1000u);
            ioctl(m_Fd, KIOCSOUND, 0);
            if (j < m_Count || m_GapAfterLast != 0)
                usleep(static_cast<useconds_t>(m_Gap) * 1000u);
            if (j >= m_Count)
                break;
        }
    }
    close(m_Fd);
    m_Fd = -1;
}
