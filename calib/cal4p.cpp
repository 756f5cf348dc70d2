// CCal4P: the four-point calibration screen.
#include "calib/cal4p.h"

#include "calib/beep.h"
#include "calib/corners.h"
#include "calib/eeprom_image.h"
#include "port/debug.h"

void CCal4P::InitCal4P()
{
    for (int i = 0; i < 4; ++i) {
        m_RawX[i] = 0;
        m_RawY[i] = 0;
    }
    m_CalInfo = tagCalInfo();
    m_TargetCount = 4;
    m_CurrentTarget.store(0, std::memory_order_release);
}

CCal4P::CCal4P(CPort* port, char const* displayName) : CalMap(port, displayName)
{
    InitCal4P();
}

CCal4P::CCal4P(char const* portName, char const* displayName) : CalMap(portName, displayName)
{
    InitCal4P();
}

CCal4P::CCal4P() : CalMap()
{
    InitCal4P();
}

CCal4P::~CCal4P() {}

int CCal4P::Run()
{
    DBG_PRINTF(DBG_SETUP, "CCal4P: run\n");
    return RunCalibration();
}

int CCal4P::DoCalibration(PointCallback callback)
{
    DBG_PRINTF(DBG_SETUP, "CCal4P: DoCalibration\n");
    return CalMap::DoCalibration(callback);
}

int CCal4P::SetReportFormat()
{
    DBG_PRINTF(DBG_SETUP, "CCal4P: report format 0x%08X\n", REPORT_RAW_4PT);
    if (!m_pPort)
        return 0;
    uint32_t format = REPORT_RAW_4PT;
    return m_pPort->SetBranchInfo(&format);
}

int CCal4P::OnDraw()
{
    // Targets in touch order: lower left, lower right, upper right, upper left.
    static const int TargetX[4] = {102, 1945, 1945, 102};
    static const int TargetY[4] = {1945, 1945, 102, 102};

    if (!m_pDisplay)
        return 0;
    DrawLock lock(this);
    MakeAreaRelative();
    ClearWindow();
    const int width = m_Right - m_Left;
    const int height = m_Bottom - m_Top;
    const int r = ScaleSize();
    const bool timer = !SessionTimerDisabled();

    XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_WHITE]);
    XSetLineAttributes(m_pDisplay, m_GC, 2, LineSolid, CapRound, JoinRound);
    static const int GridPos[2] = {102, 1945};
    for (int t : GridPos) {
        const int x = MapX(t);
        const int y = MapY(t);
        XDrawLine(m_pDisplay, m_Window, m_GC, x, m_Top, x, height);
        XDrawLine(m_pDisplay, m_Window, m_GC, m_Left, y, width, y);
    }

    const int n = m_CurrentTarget.load(std::memory_order_acquire);
    if (n >= 0 && n < 4) {
        const int px = MapX(TargetX[n]);
        const int py = MapY(TargetY[n]);
        unsigned long color = m_Color[CALCOLOR_WHITE];
        if (timer && (m_IdleSeconds.load(std::memory_order_acquire) & 1))
            color = m_Color[CALCOLOR_YELLOW];
        const int lineWidth = CrossLineWidth(r);
        if (lineWidth > 0) {
            DrawCross(px, py, r, color, lineWidth);
            const int progress = m_Progress.load(std::memory_order_acquire);
            if (m_Touching.load(std::memory_order_acquire) && progress <= 75)
                DrawProgress(px, py, r, m_Color[CALCOLOR_BLUE], progress);
        }
    }
    if (timer)
        UpdateTimer(width, height);
    return CalMap::OnDraw();
}

void CCal4P::CalCalInfo()
{
    MakeCalInfo4P(m_RawX, m_RawY, &m_CalInfo);
    DBG_PRINTF(DBG_CAL, "CCal4P: lower left  (%d, %d)\n", m_CalInfo.m_LowerLeftX, m_CalInfo.m_LowerLeftY);
    DBG_PRINTF(DBG_CAL, "CCal4P: lower right (%d, %d)\n", m_CalInfo.m_LowerRightX, m_CalInfo.m_LowerRightY);
    DBG_PRINTF(DBG_CAL, "CCal4P: upper left  (%d, %d)\n", m_CalInfo.m_UpperLeftX, m_CalInfo.m_UpperLeftY);
    DBG_PRINTF(DBG_CAL, "CCal4P: upper right (%d, %d)\n", m_CalInfo.m_UpperRightX, m_CalInfo.m_UpperRightY);
}

int CCal4P::UpdateDriverCalInfo()
{
    if (!m_pPort)
        return 0;
    // Each step needs the one before it answered: against a controller that
    // has stopped answering the update ends at once instead of waiting out
    // every remaining request with the screen grabbed.
    if (!m_pPort->SetCalInfo(&m_CalInfo))
        return 0;
    unsigned short read[CAL_EEPROM_WORDS] = {};
    if (!ReadEEPROMImage(read))
        return 0;  // never a checksum over words that were not read
    unsigned short image[CAL_EEPROM_WORDS] = {};
    if (!BuildCal4PImage(read, nullptr, &m_CalInfo, image))
        return 0;
    if (!WriteEEPROMImage(image, 0))
        return 0;
    return CalMap::UpdateDriverCalInfo();
}

int CCal4P::OnPoint()
{
    return 0;
}

void CCal4P::SaveCurrentInput(int x, int y)
{
    m_SumX += x;
    m_SumY += y;
    m_SampleCount += 1;
    DBG_PRINTF(DBG_PARSE, "CCal4P: sample %d (%d, %d)\n", m_SampleCount, x, y);
    if (m_SampleCount != m_SamplesWanted)
        return;
    m_Progress.store(76, std::memory_order_release);
    int n = m_CurrentTarget.load(std::memory_order_acquire);
    if (n < m_TargetCount && n >= 0 && n < 4) {
        m_RawX[n] = m_SumX / m_SamplesWanted;
        m_RawY[n] = m_SumY / m_SamplesWanted;
        ++n;
        m_CurrentTarget.store(n, std::memory_order_release);
        OnDraw();
        if (m_pBeep)
            m_pBeep->Play();
    }
    if (n == m_TargetCount)
        m_Done.store(1, std::memory_order_release);
}
