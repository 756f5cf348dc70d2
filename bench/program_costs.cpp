/*
 * Drives real dialog programs from outside and times what a user would see. Each measurement takes
 * a mark on the OutsideView before anything starts, starts the program as a ChildProgram and waits
 * for its dialog's window to map. It then either reads the steady memory or runs 9-point
 * calibrations through the simulator, and finally asks the dialog to close and waits for the exit.
 * Any failure returns through Fail with a message. The ChildProgram destructor then kills a
 * program still running.
 */
#include "bench/program_costs.h"

#include <X11/keysym.h>

#include "bench/child_program.h"
#include "tests/support/dialog_geometry.h"

namespace {

const char kBoxTitle[] = "9Pts Calibration";
// The simulator's log line written right after the pen-up of the last target.
const char kLastPenUp[] = "calibrate 9 done";

// Lets each check fail in one line: the message is stored and false returned.
bool Fail(std::string* error, const std::string& what)
{
    *error = what;
    return false;
}

// Clicks at the button's spot from kButtonSpots, offset by the dialog's geometry on screen; false
// when no spot has that text or the geometry cannot be read.
bool ClickButton(XProbe& probe, Window dialog, const std::string& text)
{
    for (const ButtonSpot& spot : kButtonSpots) {
        if (text == spot.text) {
            int x, y, width, height;
            if (!probe.Geometry(dialog, &x, &y, &width, &height))
                return false;
            probe.Click(x + spot.x, y + spot.y);
            return true;
        }
    }
    return false;
}

// The requests of the log from the line after `from` on, and whether one of
// them asked the controller to take its data over (SyncModuleData): only a
// completed calibration sends that.
int RequestsAfter(const std::vector<SimLogEntry>& log, size_t from, bool* synced)
{
    int requests = 0;
    *synced = false;
    // Starts after from, so the pen-up line itself is skipped. With from equal to log.size()
    // nothing is counted and synced stays false.
    for (size_t i = from + 1; i < log.size(); ++i) {
        if (log[i].m_Kind != SimLogEntry::REQUEST)
            continue;
        ++requests;
        *synced = *synced || (log[i].Cmd() == 0x00 && log[i].Sub() == 0x43);
    }
    return requests;
}

// Dismisses a message box with Return, as a user would, and waits until it is gone.
bool DismissBox(OutsideView& view, XProbe& probe, Window box, size_t mark)
{
    OutsideView::Sighting gone;
    // Up to three tries of 5 s each. The same mark is used every time, so an unmap caused by an
    // earlier press is still found.
    for (int attempt = 0; attempt < 3; ++attempt) {
        probe.Focus(box);
        probe.PressKey(XK_Return);
        if (view.WaitForUnmap(box, mark, NowSeconds() + 5, &gone))
            return true;
    }
    return false;
}

}  // namespace

bool MeasureDialogStart(OutsideView& view, XProbe& probe, const DialogProgram& program, DialogStart* figures,
                        std::string* error)
{
    ChildProgram child;
    // Taken before the start, so only this program's window can match.
    const size_t mark = view.Mark();
    if (!child.Start(program.m_Path, program.m_Unset, program.m_Set))
        return Fail(error, "cannot start " + program.m_Path);
    OutsideView::Sighting dialog;
    // The deadline counts from the fork rather than from now.
    if (!view.WaitForMap(program.m_Title, mark, child.StartedAt() + 60, &dialog))
        return Fail(error, program.m_Path + " showed no window \"" + program.m_Title + "\" within 60 s");
    // Both stamps are on the monotonic clock: a fork at 10.00 and a map seen at 10.85 give 0.85 s.
    figures->m_Seconds = dialog.m_At - child.StartedAt();
    // Steady for 300 ms, waiting at most 5 s.
    const long rss = child.SteadyRssKiB(300, 5000);
    if (rss < 0)
        return Fail(error, "cannot read the memory of " + program.m_Path);
    figures->m_RssMiB = rss / 1024.0;
    probe.RequestClose(dialog.m_Window);
    // Also fails when the program ends by a signal or is killed after 15 s.
    if (child.Wait(15000) < 0)
        return Fail(error, program.m_Path + " did not end on the close request");
    return true;
}

bool MeasurePenUpToBox(OutsideView& view, XProbe& probe, SimProcess& sim, const DialogProgram& tool, int runs,
                       std::vector<PenUpWait>* waits, std::string* error)
{
    ChildProgram child;
    size_t mark = view.Mark();
    if (!child.Start(tool.m_Path, tool.m_Unset, tool.m_Set))
        return Fail(error, "cannot start " + tool.m_Path);
    OutsideView::Sighting dialog;
    if (!view.WaitForMap(tool.m_Title, mark, child.StartedAt() + 60, &dialog))
        return Fail(error, "the tool's dialog did not come up within 60 s");

    for (int run = 0; run < runs; ++run) {
        // The log's length before this run, so the search below ignores earlier runs' pen-ups.
        const size_t logFrom = sim.LogLines().size();
        // A fresh mark per run keeps an earlier run's box and line from matching.
        mark = view.Mark();
        // 100 reports a target at 500 a second, 150 ms between targets.
        if (!sim.Send("calibrate 9 100 500 150") || !ClickButton(probe, dialog.m_Window, "9Pts Cal"))
            return Fail(error, "cannot start a 9-point calibration");
        OutsideView::Sighting penUp, box;
        if (!view.WaitForLine(kLastPenUp, mark, NowSeconds() + 90, &penUp))
            return Fail(error, "the simulator did not touch the nine targets within 90 s");
        // The box's deadline counts from the pen-up's stamp.
        if (!view.WaitForMap(kBoxTitle, mark, penUp.m_At + 60, &box))
            return Fail(error, "no box within 60 s of the last pen-up");

        const std::vector<SimLogEntry> log = sim.Log();
        size_t penUpLine = log.size();
        // Stops at the first matching event line; penUpLine stays at log.size() when there is
        // none.
        for (size_t i = logFrom; i < log.size() && penUpLine == log.size(); ++i) {
            if (log[i].m_Kind == SimLogEntry::EVENT && log[i].m_Text == kLastPenUp)
                penUpLine = i;
        }
        bool synced = false;
        PenUpWait wait;
        // Both stamps come from the same OutsideView thread, so their difference is the user's
        // wait.
        wait.m_Seconds = box.m_At - penUp.m_At;
        wait.m_Requests = RequestsAfter(log, penUpLine, &synced);
        // A run without a SyncModuleData request after its pen-up is not recorded.
        if (penUpLine == log.size() || !synced)
            return Fail(error, "the 9-point calibration did not complete (no SyncModuleData after the last pen-up)");
        waits->push_back(wait);
        if (!DismissBox(view, probe, box.m_Window, mark))
            return Fail(error, "the box did not go on Return");
    }

    // Reached only after every run completed and its box was dismissed.
    probe.RequestClose(dialog.m_Window);
    if (child.Wait(15000) < 0)
        return Fail(error, "the tool did not end on the close request");
    return true;
}
