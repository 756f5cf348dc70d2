// Drawing primitives shared by the screens: the target cross, the progress
// pie and the countdown bar. Each is part of a drawing sequence that holds
// the screen's drawing lock; each issues only requests that need no reply.
#include "calib/calmap.h"

namespace {

const int kFullCircle = 360 * 64;
const int kTwelveOClock = 90 * 64;
const int kProgressSteps = 75;
const int kPieCentreRadius = 4;
const int kIdleLimit = 30;

}  // namespace

int CalMap::DrawCross(int x, int y, int r, unsigned long pixel, int lineWidth)
{
    if (!m_pDisplay)
        return 0;
    DrawLock lock(this);
    XSetForeground(m_pDisplay, m_GC, pixel);
    // These attributes stay in the graphics context: the countdown bar and
    // the draw test's closing segment inherit them.
    XSetLineAttributes(m_pDisplay, m_GC, static_cast<unsigned>(lineWidth), LineSolid, CapRound,
                       JoinRound);
    XDrawLine(m_pDisplay, m_Window, m_GC, x - r, y, x + r, y);
    XDrawLine(m_pDisplay, m_Window, m_GC, x, y - r, x, y + r);
    XDrawArc(m_pDisplay, m_Window, m_GC, x - r, y - r, static_cast<unsigned>(2 * r),
             static_cast<unsigned>(2 * r), 0, kFullCircle);
    return 1;
}

int CalMap::DrawProgress(int x, int y, int r, unsigned long pixel, int step)
{
    if (!m_pDisplay)
        return 0;
    DrawLock lock(this);
    const int extent = ((step + 1) * 360 / kProgressSteps) * 64;
    XSetForeground(m_pDisplay, m_GC, pixel);
    XFillArc(m_pDisplay, m_Window, m_GC, x - r, y - r, static_cast<unsigned>(2 * r),
             static_cast<unsigned>(2 * r), kTwelveOClock, extent);
    XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_WHITE]);
    XFillArc(m_pDisplay, m_Window, m_GC, x - kPieCentreRadius, y - kPieCentreRadius,
             2 * kPieCentreRadius, 2 * kPieCentreRadius, kTwelveOClock, extent);
    return 1;
}

int CalMap::UpdateTimer(int width, int height)
{
    if (!m_pDisplay)
        return 0;
    DrawLock lock(this);
    const int split = width * m_IdleSeconds.load(std::memory_order_acquire) / kIdleLimit;
    XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_BACKGROUND]);
    XDrawLine(m_pDisplay, m_Window, m_GC, 0, height - 1, split, height - 1);
    XSetForeground(m_pDisplay, m_GC, m_Color[CALCOLOR_RED]);
    XDrawLine(m_pDisplay, m_Window, m_GC, split, height - 1, width, height - 1);
    return 1;
}
