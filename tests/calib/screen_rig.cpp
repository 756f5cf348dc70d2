#include "screen_rig.h"

#include <X11/keysym.h>

#include <chrono>
#include <functional>

#include "calib/beep.h"

namespace {

bool PollUntil(int timeoutMs, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        SleepMs(10);
    }
}

}  // namespace

ScreenRig::ScreenRig(int width, int height)
    : m_X(width, height), m_Port(m_Daemon.User2DaemonInfo(), m_Daemon.Daemon2UserInfo()), m_Probe(m_X.display())
{
    // No console here: a beep that cannot open its device is silent and
    // costs no time.
    CBeep::SetDevicePath("/nonexistent/console");
    m_Port.Open();
    m_Port.StartReadThread();
}

ScreenRig::~ScreenRig()
{
    if (m_Runner.joinable())
        Finish(0);
    m_Owned.reset();
    CBeep::SetDevicePath(nullptr);
}

bool ScreenRig::ok() const { return m_X.ok() && m_Daemon.ok() && m_Probe.ok(); }

bool ScreenRig::Start(CalMap* screen, int timeoutMs)
{
    m_Screen = screen;
    m_Finished = false;
    m_Runner = std::thread([this] {
        m_Screen->Run();
        m_Finished = true;
    });
    Window w = m_Probe.WaitForOverrideWindow(timeoutMs);
    if (w == None)
        return false;
    int x = 0, y = 0, width = 0, height = 0;
    if (!m_Probe.Geometry(w, &x, &y, &width, &height))
        return false;
    // The window is cleared to its background once its colours exist.
    if (!WaitFor(x + 3, y + 3, RGB_BACKGROUND, timeoutMs))
        return false;
    // The point callback is registered right after the second report-format
    // word; Capture repeats a press that came too early anyway.
    return PollUntil(timeoutMs, [this] { return m_Daemon.BranchHistory().size() >= 2; });
}

bool ScreenRig::Finish(int timeoutMs)
{
    bool byItself = PollUntil(timeoutMs, [this] { return m_Finished.load(); });
    if (!byItself) {
        m_Probe.PressKey(XK_Escape);
        m_Probe.Sync();
    }
    if (m_Runner.joinable())
        m_Runner.join();
    return byItself;
}

void ScreenRig::Press(uint16_t rawX, uint16_t rawY, int count, int contact)
{
    for (int i = 0; i < count; ++i) {
        // The ring holds a few hundred packets; wait for room when full.
        while (m_Daemon.InjectPoint(PenDown(contact), rawX, rawY) == 0)
            SleepMs(2);
    }
}

bool ScreenRig::Capture(int n, uint16_t rawX, uint16_t rawY)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        Press(rawX, rawY, 75);
        while (m_Daemon.InjectPoint(PenUp(), rawX, rawY) == 0)
            SleepMs(2);
        if (PollUntil(3000, [this, n] { return m_Screen->m_CurrentTarget.load() > n; }))
            return true;
    }
    return false;
}

bool ScreenRig::WaitForAny(int x, int y, std::initializer_list<unsigned long> rgbs, int timeoutMs)
{
    return PollUntil(timeoutMs, [&] {
        unsigned long p = m_Probe.Pixel(x, y);
        for (unsigned long rgb : rgbs)
            if (p == rgb)
                return true;
        return false;
    });
}

std::vector<InprocDaemon::Request> ScreenRig::RequestsWithCmd(uint8_t cmd) const
{
    std::vector<InprocDaemon::Request> out;
    for (const auto& r : m_Daemon.Requests())
        if (r.cmd == cmd)
            out.push_back(r);
    return out;
}
