#include "calib/cal9p.h"

#include <cstdint>

#include "calc/linearisation.h"
#include "calc/mapping_check.h"
#include "calc/corners.h"
#include "calib/grid_screen.h"
#include "port/debug.h"

namespace {

// Grid lines of the 9-point screen: columns and rows 0, 2 and 4.
const int GridPos[] = {102, 1024, 1945};
// Grid indices of the targets in touch order: corners, edge midpoints, centre.
const int Target9pt[9] = {0, 2, 4, 10, 12, 14, 20, 22, 24};

}  // namespace

CLinz9Cal::CLinz9Cal(CPort* port, char const* displayName) : CalMap(port, displayName) { InitLinz9Cal(); }

CLinz9Cal::CLinz9Cal(char const* portName, char const* displayName) : CalMap(portName, displayName)
{
    InitLinz9Cal();
}

CLinz9Cal::CLinz9Cal() : CalMap() { InitLinz9Cal(); }

CLinz9Cal::~CLinz9Cal() {}

void CLinz9Cal::InitLinz9Cal()
{
    for (int g = 0; g < 25; ++g) {
        m_RawX[g] = 0;
        m_RawY[g] = 0;
    }
    m_LinzInfo = tagLinzInfo();
    m_TargetCount = 9;
    m_CurrentTarget.store(0, std::memory_order_release);
}

int CLinz9Cal::Run() { return RunCalibration(); }

int CLinz9Cal::DoCalibration(PointCallback callback)
{
    DBG_PRINTF(DBG_SETUP, "CLinz9Cal: run\n");
    return CalMap::DoCalibration(callback);
}

int CLinz9Cal::SetReportFormat()
{
    if (!m_pPort)
        return 0;
    uint32_t format = REPORT_RAW_LINZ;
    DBG_PRINTF(DBG_SETUP, "CLinz9Cal: report format 0x%08X\n", static_cast<unsigned>(format));
    return m_pPort->SetBranchInfo(&format);
}

int CLinz9Cal::OnDraw()
{
    return DrawGridScreen(this, GridPos, static_cast<int>(sizeof GridPos / sizeof GridPos[0]), Target9pt);
}

void CLinz9Cal::CalCalInfo()
{
    // Judged on the raw averages, before the computation reuses them.
    m_MappingDefined = GridDefinesMapping(9, m_RawX, m_RawY);
    CalcLinzInfo(9, m_RawX, m_RawY, &m_LinzInfo);
}

int CLinz9Cal::UpdateDriverCalInfo()
{
    // The linearisation works on the raw reports: the corners are the identity.
    tagCalInfo identity;
    MakeIdentityCalInfo(&identity);
    return StoreCalibration(&identity, &m_LinzInfo);
}

int CLinz9Cal::OnPoint() { return 0; }

void CLinz9Cal::SaveCurrentInput(int x, int y) { SaveGridInput(this, m_RawX, m_RawY, Target9pt, x, y); }
