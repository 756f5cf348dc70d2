// CalMap: construction, the run sequence, the report-format words, the point
// callback registration and the stand-alone port members. The update of the
// controller is in calmap_update.cpp.
#include "calib/calmap.h"

#include <cstring>

#include "calc/eeprom_image.h"
#include "calib/beep.h"
#include "port/debug.h"

namespace {

void CopyName(char (&dest)[64], const char* src)
{
    std::memset(dest, 0, sizeof(dest));
    if (!src)
        return;
    size_t n = std::strlen(src);
    if (n > sizeof(dest) - 1)
        n = sizeof(dest) - 1;
    std::memcpy(dest, src, n);
}

int SendFormat(CPort* port, uint32_t word)
{
    if (!port)
        return 0;
    uint32_t format = word;
    return port->SetBranchInfo(&format);
}

}  // namespace

CalMap::CalMap(CPort* port, char const* displayName)
    : m_OwnPort(0), m_DisplayName(displayName), m_pPort(port)
{
    CopyName(m_PortName, port ? port->m_PortName : nullptr);
    // Every screen's connection is shared by three threads.
    XInitThreads();
    DBG_PRINTF(DBG_SETUP, "CalMap: built on port '%s'\n", m_PortName);
}

CalMap::CalMap(char const* portName, char const* displayName)
    : m_OwnPort(1), m_DisplayName(displayName), m_pPort(nullptr)
{
    CopyName(m_PortName, portName);
    m_pPort = new CPort(m_PortName);
    XInitThreads();
    DBG_PRINTF(DBG_SETUP, "CalMap: built with own port '%s'\n", m_PortName);
}

CalMap::CalMap() : m_OwnPort(1), m_DisplayName(nullptr), m_pPort(nullptr)
{
    CopyName(m_PortName, nullptr);
    XInitThreads();
    DBG_PRINTF(DBG_SETUP, "CalMap: built without port\n");
}

CalMap::~CalMap()
{
    // A run always stops its timer thread; this only matters for a screen
    // whose thread was started without a run.
    StopTimerThread();
    if (m_pPort && m_OwnPort) {
        DBG_PRINTF(DBG_SETUP, "CalMap: deleting own port '%s'\n", m_PortName);
        delete m_pPort;
        m_pPort = nullptr;
    }
    delete m_pBeep;
    m_pBeep = nullptr;
}

int CalMap::Run()
{
    return 0;
}

int CalMap::RunCalibration()
{
    const bool timer = m_pPort && !SessionTimerDisabled();
    if (timer)
        StartTimerThread();
    int result = DoCalibration(CalGetPointCallback);
    if (timer)
        StopTimerThread();
    return result;
}

int CalMap::SessionTimerDisabled() const
{
    return m_pPort && m_pPort->m_DisableSessionTimer != 0;
}

int CalMap::DoCalibration(PointCallback callback)
{
    if (!m_pPort)
        return 0;
    DBG_PRINTF(DBG_SETUP, "CalMap: run starts\n");
    SetReportFormat();
    m_ScreenNo = m_pPort->GetScreenNo();
    // A daemon found gone by the requests so far serves no touches: no
    // window is put up to wait 30 s for them with the keyboard held.
    const int up = m_pPort->DaemonGone() ? 0 : CreatWindow();
    {
        // Under the window lock: a cancel asked meanwhile either finds the
        // window up and wakes the loop, or is there before the loop waits.
        std::lock_guard<std::mutex> guard(m_WindowMutex);
        m_WindowUp.store(static_cast<int16_t>(up), std::memory_order_release);
    }
    if (!up) {
        DBG_PRINTF(DBG_SETUP, "CalMap: no display connection, run ends\n");
        DisableBranchPoint();
        return 0;
    }
    SetReportFormat();
    RegisterPointHook(callback);
    EventMessageLoop();
    UnRegsterPointHook();
    // The last capture may have ended on the receive thread after Escape
    // cleared m_Done (its beep holds the port lock): a cancel stays a cancel.
    if (m_Cancelled)
        m_Done.store(0, std::memory_order_release);
    CalCalInfo();
    EnableBranchPoint();
    if (m_Done.load(std::memory_order_acquire)) {
        m_Updated = UpdateDriverCalInfo();
        // An update that did not complete is no success: the outcome reads
        // as not done, so the user is not told the calibration is stored.
        if (!m_Updated)
            m_Done.store(0, std::memory_order_release);
    }
    DisableBranchPoint();
    {
        // A timer tick tests the flag and sends under this lock, so no send
        // is under way once the flag is clear.
        std::lock_guard<std::mutex> guard(m_WindowMutex);
        m_WindowUp.store(0, std::memory_order_release);
    }
    DestroyWindow();
    DBG_PRINTF(DBG_SETUP, "CalMap: run ends, quit %d done %d\n", m_Quit,
               m_Done.load(std::memory_order_acquire));
    return 1;
}

int CalMap::SetReportFormat()
{
    DBG_PRINTF(DBG_SETUP, "CalMap: report format 0x%08X\n", REPORT_CALIBRATED);
    return SendFormat(m_pPort, REPORT_CALIBRATED);
}

int CalMap::EnableBranchPoint()
{
    return SendFormat(m_pPort, REPORT_LOOP_ENDED);
}

int CalMap::DisableBranchPoint()
{
    return SendFormat(m_pPort, REPORT_NORMAL);
}

int CalMap::OnDraw()
{
    DrawLock lock(this);
    if (m_pDisplay)
        XFlush(m_pDisplay);
    return 0;
}

void CalMap::CalCalInfo() {}

int CalMap::UpdateDriverCalInfo()
{
    if (!m_pPort)
        return 0;
    return m_pPort->SyncModuleData();
}

int CalMap::OnPoint()
{
    return 0;
}

void CalMap::SaveCurrentInput(int, int) {}

CHook* CalMap::RegisterPointHook(PointCallback callback)
{
    if (!m_pPort)
        return nullptr;
    UnRegsterPointHook();
    m_pPointHook = m_pPort->RegisterHookCmd(this, callback);
    if (m_pPointHook)
        m_PointHookUp.store(1, std::memory_order_release);
    DBG_PRINTF(DBG_SETUP, "CalMap: point hook %p\n", static_cast<void*>(m_pPointHook));
    return m_pPointHook;
}

void CalMap::UnRegsterPointHook()
{
    if (m_pPointHook && m_pPort) {
        // Cleared before the hook goes: a stale-press lift that saw it set
        // holds the port lock, so it has ended before unregistering returns.
        m_PointHookUp.store(0, std::memory_order_release);
        m_pPort->UnRegisterHookCmd(m_pPointHook);
        m_pPointHook = nullptr;
    }
}

int CalMap::MapX(int t) const
{
    return m_Left + (m_Right - m_Left) * t / 2048;
}

int CalMap::MapY(int t) const
{
    return m_Top + (m_Bottom - m_Top) * t / 2048;
}

void CalMap::MakeAreaRelative()
{
    const int width = m_Right - m_Left;
    const int height = m_Bottom - m_Top;
    m_Left = 0;
    m_Top = 0;
    m_Right = width;
    m_Bottom = height;
}

void CalMap::ClearWindow()
{
    if (m_pDisplay)
        XClearWindow(m_pDisplay, m_Window);
}

int CalMap::CrossLineWidth(int radius)
{
    switch (radius) {
    case 24: return 5;
    case 12: return 3;
    case 10: return 2;
    case 7: return 1;
    default: return 0;
    }
}

// Stand-alone mode: nothing in the tool uses it; a screen built on a given
// port never does.

void CalMap::OpenPort()
{
    if (!m_pPort) {
        m_pPort = new CPort(m_PortName);
        m_OwnPort = 1;
    }
    m_pPort->Open();
    PurgeCommPipe();
}

void CalMap::ClosePort()
{
    if (m_OwnPort && m_pPort)
        m_pPort->Close();
}

int CalMap::StartPortThread()
{
    if (!m_pPort)
        return 0;
    return m_pPort->StartReadThread();
}

int CalMap::StopPortThread()
{
    if (!m_OwnPort || !m_pPort)
        return 0;
    return m_pPort->StopReadThread();
}

int CalMap::PollPortEvent()
{
    if (!m_pPort)
        return 0;
    char buf[32];
    int n = m_pPort->Read(buf, sizeof(buf));
    DBG_PRINTF(DBG_SETUP, "CalMap: poll\n");
    if (n > 0) {
        DBG_PRINTF(DBG_PARSE, "CalMap: poll read %d bytes\n", n);
        m_pPort->ParseInputAndDispatch(buf, n);
    }
    return 0;
}

void CalMap::PurgeCommPipe()
{
    if (!m_pPort || m_pPort->m_CommHandle == -1)
        return;
    char buf[1024];
    m_pPort->Read(buf, sizeof(buf));
}
