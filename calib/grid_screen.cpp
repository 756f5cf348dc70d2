// The picture and the capture of a grid screen, shared by the four-point
// screen and the two linearisation screens.
#include "calib/grid_screen.h"

#include <X11/Xlib.h>

#include <atomic>

#include "calib/beep.h"
#include "port/debug.h"

namespace {

// Drawn x of column c.
const int TargetX[5] = {102, 512, 1024, 1536, 1945};
// Drawn y of row r: row 0, the bottom row, lies near the bottom of the area.
const int TargetY[5] = {1945, 1536, 1024, 512, 102};

}  // namespace

int DrawGridScreen(CalMap* s, const int* gridPos, int gridCount, const int* targetGrid)
{
    if (!s->m_pDisplay)
        return 0;
    CalMap::DrawLock lock(s);
    Display* d = s->m_pDisplay;

    s->MakeAreaRelative();
    const int width = s->m_Right - s->m_Left;
    const int height = s->m_Bottom - s->m_Top;
    s->ClearWindow();
    const int r = s->ScaleSize();

    XSetForeground(d, s->m_GC, s->m_Color[CALCOLOR_WHITE]);
    XSetLineAttributes(d, s->m_GC, 2, LineSolid, CapRound, JoinRound);
    for (int i = 0; i < gridCount; ++i) {
        const int x = s->MapX(gridPos[i]);
        XDrawLine(d, s->m_Window, s->m_GC, x, s->m_Top, x, height);
        const int y = s->MapY(gridPos[i]);
        XDrawLine(d, s->m_Window, s->m_GC, s->m_Left, y, width, y);
    }

    // Read once: the receive thread advances it while we draw.
    const int n = s->m_CurrentTarget.load(std::memory_order_acquire);
    const int lineWidth = CalMap::CrossLineWidth(r);
    if (n >= 0 && n < s->m_TargetCount && lineWidth > 0) {
        const int g = targetGrid[n];
        const int px = s->MapX(TargetX[g % 5]);
        const int py = s->MapY(TargetY[g / 5]);
        unsigned long color = s->m_Color[CALCOLOR_WHITE];
        // The target blinks with the timer's ticks.
        if (!s->SessionTimerDisabled() && (s->m_IdleSeconds.load(std::memory_order_acquire) & 1))
            color = s->m_Color[CALCOLOR_YELLOW];
        s->DrawCross(px, py, r, color, lineWidth);
        const int progress = s->m_Progress.load(std::memory_order_acquire);
        if (s->m_Touching.load(std::memory_order_acquire) && progress <= 75)
            s->DrawProgress(px, py, r, s->m_Color[CALCOLOR_BLUE], progress);
    }

    if (!s->SessionTimerDisabled())
        s->UpdateTimer(width, height);
    return XFlush(d);
}

void SaveGridInput(CalMap* s, int* rawX, int* rawY, const int* slot, int x, int y)
{
    s->m_SumX += x;
    s->m_SumY += y;
    s->m_SampleCount += 1;
    DBG_PRINTF(DBG_PARSE, "Grid: sample %d (%d, %d)\n", s->m_SampleCount, x, y);
    if (s->m_SampleCount != s->m_SamplesWanted)
        return;

    // No pie for a captured press.
    s->m_Progress.store(76, std::memory_order_release);
    const int n = s->m_CurrentTarget.load(std::memory_order_acquire);
    if (n >= 0 && n < s->m_TargetCount) {
        const int g = slot[n];
        // The averages are in place before the target count moves on.
        rawX[g] = s->m_SumX / s->m_SamplesWanted;
        rawY[g] = s->m_SumY / s->m_SamplesWanted;
        DBG_PRINTF(DBG_PARSE, "Grid: target %d, slot %d: (%d, %d)\n", n, g, rawX[g], rawY[g]);
        s->m_CurrentTarget.store(n + 1, std::memory_order_release);
        s->OnDraw();
        if (s->m_pBeep)
            s->m_pBeep->Play();
    }
    if (s->m_CurrentTarget.load(std::memory_order_acquire) == s->m_TargetCount)
        s->m_Done.store(1, std::memory_order_release);
}
