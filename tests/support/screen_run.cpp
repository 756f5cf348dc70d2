#include "tests/support/screen_run.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdio>

#include "calib/beep.h"
#include "tests/support/wait_until.h"

using std::chrono::milliseconds;

ScreenRun::ScreenRun(int width, int height, Looking looking) : m_X(width, height)
{
    // No console here: a beep that cannot open its device is silent and
    // costs no time.
    CBeep::SetDevicePath("/nonexistent/console");
    if (!m_X.ok()) {
        m_Error = "the X server did not start";
        return;
    }
    // Without a probe, m_Probe stays empty and Start waits on the point hook alone.
    if (looking == WithProbe) {
        m_Probe.reset(new XProbe(m_X.display()));
        if (!m_Probe->ok())
            m_Error = "the probe could not open " + m_X.display();
    }
}

ScreenRun::ScreenRun(int width, int height, InprocDaemon& daemon, Looking looking, const PortMaker& makePort)
    : ScreenRun(width, height, looking)
{
    m_Daemon = &daemon;
    if (!daemon.ok()) {
        m_Error += m_Error.empty() ? "" : "; ";
        m_Error += "the daemon stand-in is not up";
        return;
    }
    // Reached even when the server or probe failed, so the port's own failure is added to the same
    // message.
    OpenPort(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo(), makePort);
}

ScreenRun::ScreenRun(int width, int height, SimProcess& sim, const std::vector<std::string>& options)
    : ScreenRun(width, height, WithProbe)
{
    m_Sim = &sim;
    if (!sim.Start(options)) {
        m_Error += m_Error.empty() ? "" : "; ";
        m_Error += "the simulator did not start: " + sim.Stderr();
        return;
    }
    char name[64] = {};
    tagShareInfo u2d{}, d2u{};
    // Exactly one device must be listed; GetDevice is taken as successful only when it returns 1,
    // having filled the two share records the port is opened on.
    if (CPort::GetNumsOfDevices() != 1 || CPort::GetDevice(0, name, sizeof name, &u2d, &d2u) != 1) {
        m_Error += m_Error.empty() ? "" : "; ";
        m_Error += "no usable device in the simulator's table";
        return;
    }
    OpenPort(&u2d, &d2u);
}

void ScreenRun::OpenPort(tagShareInfo* u2d, tagShareInfo* d2u, const PortMaker& makePort)
{
    // Open runs before the receive thread is started, and the thread must report 1.
    m_Port.reset(makePort ? makePort(u2d, d2u) : new CPort(u2d, d2u));
    m_Port->Open();
    if (m_Port->StartReadThread() != 1) {
        m_Error += m_Error.empty() ? "" : "; ";
        m_Error += "the port's receive thread did not start";
    }
}

ScreenRun::~ScreenRun()
{
    // The run ends before anything it uses is freed: first the screen, then the port.
    EndRun();
    m_Owned.reset();
    m_Port.reset();
    // Clears the device path set in the constructor.
    CBeep::SetDevicePath(nullptr);
}

void ScreenRun::Begin(CalMap* screen)
{
    // Assigning to a std::thread that is still joinable would call std::terminate, so a previous
    // run is ended first.
    if (m_Runner.joinable())
        EndRun();
    m_Screen = screen;
    // Reset before the thread starts, so WaitForEnd cannot see the previous run's true.
    m_Finished = false;
    m_Runner = std::thread([this] {
        m_Screen->Run();
        m_Finished = true;
    });
}

bool ScreenRun::Start(CalMap* screen, int timeoutMs)
{
    Begin(screen);
    if (!m_Probe)
        return WaitUntil([this] { return m_Screen->m_PointHookUp.load() != 0; }, milliseconds(timeoutMs));
    // Each of the three waits gets the whole timeoutMs, so the default of 10000 can add up to
    // about 30 s.
    Window w = m_Probe->WaitForOverrideWindow(timeoutMs);
    if (w == None)
        return false;
    int x = 0, y = 0, width = 0, height = 0;
    if (!m_Probe->Geometry(w, &x, &y, &width, &height))
        return false;
    // The window is cleared to its background once its colours exist.
    if (!WaitFor(x + 3, y + 3, RGB_BACKGROUND, timeoutMs))
        return false;
    return WaitUntil([this] { return m_Screen->m_PointHookUp.load() != 0; }, milliseconds(timeoutMs));
}

bool ScreenRun::WaitForEnd(int timeoutMs)
{
    return WaitUntil([this] { return m_Finished.load(); }, milliseconds(timeoutMs));
}

bool ScreenRun::Finish(int timeoutMs)
{
    // EndRun follows either way; the result only tells whether Run needed Escape.
    const bool byItself = WaitForEnd(timeoutMs);
    EndRun();
    return byItself;
}

void ScreenRun::EndRun()
{
    if (!m_Runner.joinable())
        return;
    // Escape reaches the screen only once it holds the keyboard: pressed
    // again until Run returns. A run on a server that is gone is cancelled
    // as Escape would, from this thread.
    const bool ended = WaitUntil(
        [this] {
            if (m_Finished.load())
                return true;
            if (m_Probe) {
                m_Probe->PressKey(XK_Escape);
                m_Probe->Sync();
            } else {
                m_Screen->RequestCancel();
            }
            return false;
        },
        milliseconds(60000), milliseconds(200));
    if (!ended) {
        // Run never came back: the process is in a state no test can clean
        // up after; leave the thread, its screen and the port it uses behind
        // rather than hang or free what the thread still uses.
        std::fprintf(stderr, "ScreenRun: the screen's run did not end; left behind\n");
        m_Runner.detach();
        m_Owned.release();
        m_Port.release();
        return;
    }
    m_Runner.join();
}

bool ScreenRun::Report(uint8_t status, uint16_t rawX, uint16_t rawY)
{
    // The ring holds a few hundred packets; wait for room when full.
    return WaitUntil([&] { return m_Daemon->InjectPoint(status, rawX, rawY) != 0; }, milliseconds(10000),
                     milliseconds(2));
}

bool ScreenRun::Press(uint16_t rawX, uint16_t rawY, int count, int contact)
{
    // Stops at the first report that could not be placed.
    for (int i = 0; i < count; ++i)
        if (!Report(PenDown(contact), rawX, rawY))
            return false;
    return true;
}

bool ScreenRun::Lift(uint16_t rawX, uint16_t rawY, int contact) { return Report(PenUp(contact), rawX, rawY); }

bool ScreenRun::Capture(int n, uint16_t rawX, uint16_t rawY, bool lift)
{
    // Up to 4 attempts of 75 pen-down reports each; with n = 0 the target counts as captured once
    // m_CurrentTarget reaches 1, within 3 s.
    for (int attempt = 0; attempt < 4; ++attempt) {
        Press(rawX, rawY, 75);
        const bool captured =
            WaitUntil([this, n] { return m_Screen->m_CurrentTarget.load() > n; }, milliseconds(3000));
        // A missed capture is lifted so that the next attempt begins a fresh press.
        if (!captured || lift)
            Lift(rawX, rawY);
        if (captured)
            return true;
    }
    return false;
}

bool ScreenRun::WaitForAny(int x, int y, std::initializer_list<unsigned long> rgbs, int timeoutMs)
{
    return WaitUntil(
        [&] {
            unsigned long p = m_Probe->Pixel(x, y);
            for (unsigned long rgb : rgbs)
                if (p == rgb)
                    return true;
            return false;
        },
        milliseconds(timeoutMs));
}

std::string ScreenRun::WaitForPicture(const std::vector<Spot>& picture, int timeoutMs)
{
    std::string wrong;
    // The poll's result is not used; the string from the last look carries both the outcome and
    // the mismatches.
    WaitUntil(
        [&] {
            wrong.clear();
            for (const Spot& spot : picture) {
                const unsigned long seen = m_Probe->Pixel(spot.x, spot.y);
                if (seen != spot.rgb) {
                    char line[160];
                    // Lines longer than the buffer are cut by snprintf, so a very long spot name
                    // shortens its own line.
                    std::snprintf(line, sizeof line, "%s at (%d, %d): 0x%06lX, not 0x%06lX\n", spot.what.c_str(),
                                  spot.x, spot.y, seen, spot.rgb);
                    wrong += line;
                }
            }
            return wrong.empty();
        },
        milliseconds(timeoutMs));
    return wrong;
}

std::vector<std::pair<int, int>> ScreenRun::RequestCodes() const
{
    std::vector<std::pair<int, int>> codes;
    for (const auto& r : m_Daemon->Requests())
        codes.emplace_back(r.cmd, r.sub);
    return codes;
}

std::vector<InprocDaemon::Request> ScreenRun::RequestsWithCmd(uint8_t cmd) const
{
    std::vector<InprocDaemon::Request> out;
    for (const auto& r : m_Daemon->Requests())
        if (r.cmd == cmd)
            out.push_back(r);
    return out;
}
