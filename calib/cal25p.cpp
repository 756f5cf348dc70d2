/*
 * Runs the 25-point linearisation screen on CalMap's shared run: the controller is switched to raw
 * linearisation reports, all 25 points of the 5 x 5 grid are drawn as targets, and each target's
 * average is kept at its own grid index. CalCalInfo judges those averages with GridDefinesMapping
 * and turns them into a tagLinzInfo. UpdateDriverCalInfo then stores identity corners with that
 * record; when the mapping was judged unusable, StoreCalibration sends nothing and the run ends
 * not done.
 */
#include "calib/cal25p.h"

#include <cstdint>

#include "calc/linearisation.h"
#include "calc/mapping_check.h"
#include "calc/corners.h"
#include "calib/grid_screen.h"
#include "port/debug.h"

namespace {

// Grid lines of the 25-point screen: every column and row.
const int GridPos[] = {102, 512, 1024, 1536, 1945};
// Target n is grid point n.
const int TargetGrid[25] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

}  // namespace

CLinz25Cal::CLinz25Cal(CPort* port, char const* displayName) : CalMap(port, displayName) { InitLinz25Cal(); }

CLinz25Cal::CLinz25Cal(char const* portName, char const* displayName) : CalMap(portName, displayName)
{
    InitLinz25Cal();
}

CLinz25Cal::CLinz25Cal() : CalMap() { InitLinz25Cal(); }

CLinz25Cal::~CLinz25Cal() {}

// Every average starts at 0. m_TargetCount 25 tells the shared point callback how many targets it
// captures before it sends the finish key press.
void CLinz25Cal::InitLinz25Cal()
{
    for (int g = 0; g < 25; ++g) {
        m_RawX[g] = 0;
        m_RawY[g] = 0;
    }
    m_LinzInfo = tagLinzInfo();
    m_TargetCount = 25;
    m_CurrentTarget.store(0, std::memory_order_release);
}

int CLinz25Cal::Run() { return RunCalibration(); }

int CLinz25Cal::DoCalibration(PointCallback callback)
{
    DBG_PRINTF(DBG_SETUP, "CLinz25Cal: run\n");
    return CalMap::DoCalibration(callback);
}

int CLinz25Cal::SetReportFormat()
{
    if (!m_pPort)
        return 0;
    uint32_t format = REPORT_RAW_LINZ;
    DBG_PRINTF(DBG_SETUP, "CLinz25Cal: report format 0x%08X\n", static_cast<unsigned>(format));
    return m_pPort->SetBranchInfo(&format);
}

int CLinz25Cal::OnDraw()
{
    return DrawGridScreen(this, GridPos, static_cast<int>(sizeof GridPos / sizeof GridPos[0]), TargetGrid);
}

void CLinz25Cal::CalCalInfo()
{
    // Judged on the raw averages, before the computation reuses them.
    m_MappingDefined = GridDefinesMapping(25, m_RawX, m_RawY);
    // From here on m_RawX and m_RawY hold residuals rather than raw averages, so the mapping check
    // has to come first.
    CalcLinzInfo(25, m_RawX, m_RawY, &m_LinzInfo);
}

int CLinz25Cal::UpdateDriverCalInfo()
{
    // The linearisation works on the raw reports: the corners are the identity.
    tagCalInfo identity;
    // Identity corners, because the linearisation record already carries the raw corners.
    MakeIdentityCalInfo(&identity);
    return StoreCalibration(&identity, &m_LinzInfo);
}

int CLinz25Cal::OnPoint() { return 0; }

void CLinz25Cal::SaveCurrentInput(int x, int y) { SaveGridInput(this, m_RawX, m_RawY, TargetGrid, x, y); }
