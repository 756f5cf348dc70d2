// CCal4P: the four-point calibration screen.
#include "calib/cal4p.h"

#include "calc/corners.h"
#include "calc/mapping_check.h"
#include "calib/grid_screen.h"
#include "port/debug.h"

// Resets the four touch-order slots and the corners. m_TargetCount 4 makes the shared callback
// finish after the fourth target. The release store publishes the target index to the receive
// thread.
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

namespace {

// The four-point screen is the grid screen reduced to its corners: lines at
// 102 and 1945, targets at grid points 0, 4, 24 and 20 (lower left, lower
// right, upper right, upper left), each average kept in touch order.
const int GridPos[2] = {102, 1945};
const int TargetGrid[4] = {0, 4, 24, 20};
// Target n's average goes to slot n, which keeps the touch order that MakeCalInfo4P reads. The
// grid indices of TargetGrid would lie beyond the four-entry raw arrays.
const int TouchSlot[4] = {0, 1, 2, 3};

}  // namespace

int CCal4P::OnDraw()
{
    // With only two grid lines, DrawGridScreen has just the four corner targets to draw.
    return DrawGridScreen(this, GridPos, 2, TargetGrid);
}

void CCal4P::CalCalInfo()
{
    // The corners are computed first because CornersDefineMapping judges the tagCalInfo, not the
    // raw slots.
    MakeCalInfo4P(m_RawX, m_RawY, &m_CalInfo);
    m_MappingDefined = CornersDefineMapping(&m_CalInfo);
    DBG_PRINTF(DBG_CAL, "CCal4P: lower left  (%d, %d)\n", m_CalInfo.m_LowerLeftX, m_CalInfo.m_LowerLeftY);
    DBG_PRINTF(DBG_CAL, "CCal4P: lower right (%d, %d)\n", m_CalInfo.m_LowerRightX, m_CalInfo.m_LowerRightY);
    DBG_PRINTF(DBG_CAL, "CCal4P: upper left  (%d, %d)\n", m_CalInfo.m_UpperLeftX, m_CalInfo.m_UpperLeftY);
    DBG_PRINTF(DBG_CAL, "CCal4P: upper right (%d, %d)\n", m_CalInfo.m_UpperRightX, m_CalInfo.m_UpperRightY);
}

int CCal4P::UpdateDriverCalInfo()
{
    // A null linearisation means only words 0-7 and the checksum word are rewritten. When
    // m_MappingDefined is 0, nothing is sent and the run ends not done.
    return StoreCalibration(&m_CalInfo, nullptr);
}

int CCal4P::OnPoint()
{
    // No caller uses OnPoint, so it only returns 0.
    return 0;
}

void CCal4P::SaveCurrentInput(int x, int y)
{
    SaveGridInput(this, m_RawX, m_RawY, TouchSlot, x, y);
}
