/*
 * Turns queued touch actions into a timed sequence of steps and hands them out one at a time to a
 * caller that polls. Next expands the front action, through StartAction and AddPress, into steps
 * tagged with a fresh action id. It offers the front step once it is due, counted from m_LastMs;
 * the caller delivers a PACKET or EVENT and calls Commit, which pops it and restarts the clock. A
 * calibration script's steps are guarded: its WAIT_FORMAT records the screen it found, and Next
 * ends the script through EndScript as soon as that screen is no longer up. Reports become raw
 * panel values, the position itself, or no bytes, according to the context's report format.
 */
#include "sim/touch_player.h"

#include <algorithm>
#include <cstdio>

namespace {

// Grid positions of the calibrated space: columns left to right, rows as drawn
// from the bottom row (1945) to the top row (102).
const int kGridX[5] = {102, 512, 1024, 1536, 1945};
// Index g selects column g % 5 and row g / 5: g = 0 is (102, 1945), the lower-left corner, and g =
// 12 is the centre (1024, 1024).
const int kGridY[5] = {1945, 1536, 1024, 512, 102};
// Grid indices of the 9-point screen's targets, in the order it shows them.
const int kTarget9[9] = {0, 2, 4, 10, 12, 14, 20, 22, 24};

// Only a count of 4 gets the 4-point raw format; 9, 25 and any other count get the LINZ raw
// format.
uint32_t FormatForPoints(int points)
{
    return points == 4 ? REPORT_RAW_4PT : REPORT_RAW_LINZ;
}

// Always ten characters, such as 0x0000ABCD for 0xABCD, which fit the 16-byte buffer with its
// terminator.
std::string Hex32(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace

bool IsRawReportFormat(uint32_t format)
{
    return format == REPORT_RAW_LINZ || format == REPORT_RAW_4PT;
}

bool IsCalibratedReportFormat(uint32_t format)
{
    return format == REPORT_CALIBRATED;
}

// The 9-point order is corners, edge midpoints and centre, row by row from the bottom: (102,1945),
// (1024,1945), (1945,1945), then the middle row, then the top row. The 25-point order walks every
// grid point the same way.
std::vector<std::pair<int, int>> CalibrationTargets(int points)
{
    std::vector<std::pair<int, int>> targets;
    if (points == 4) {
        // Lower left, lower right, upper right, upper left.
        targets = {{102, 1945}, {1945, 1945}, {1945, 102}, {102, 102}};
    } else if (points == 9) {
        for (int g : kTarget9)
            targets.emplace_back(kGridX[g % 5], kGridY[g / 5]);
    } else if (points == 25) {
        for (int g = 0; g < 25; ++g)
            targets.emplace_back(kGridX[g % 5], kGridY[g / 5]);
    }
    // A count other than 4, 9 or 25 leaves the vector empty, so a calibrate of it plays its events
    // but presses no target.
    return targets;
}

// Modes 1 to 8 pick a fixed quarter or half of the screen, mode 9 a rectangle from the record, and
// any other mode the whole screen; the area position is then scaled into that rectangle.
void AreaToScreen(const tagrectinfo& rect, int areaX, int areaY, int& x, int& y)
{
    // The area's left, top, width and height in the screen's 2048 units.
    int left = 0, top = 0, width = CAL_SPAN, height = CAL_SPAN;
    const int half = CAL_SPAN / 2;
    switch (rect.m_Mode) {
    case 1: left = half; width = half; height = half; break;                // upper-right quarter
    case 2: width = half; height = half; break;                             // upper-left quarter
    case 3: top = half; width = half; height = half; break;                 // lower-left quarter
    case 4: left = half; top = half; width = half; height = half; break;    // lower-right quarter
    case 5: height = half; break;                                           // upper half
    case 6: top = half; height = half; break;                               // lower half
    case 7: left = half; width = half; break;                               // right half
    case 8: width = half; break;                                            // left half
    case 9:
        // An all-zero rectangle falls back to the whole screen, one unit short of CAL_SPAN per
        // axis.
        if (rect.m_Left == 0 && rect.m_Right == 0 && rect.m_Top == 0 && rect.m_Bottom == 0) {
            width = CAL_SPAN - 1;
            height = CAL_SPAN - 1;
        } else {
            left = rect.m_Left;
            top = rect.m_Top;
            width = rect.m_Right - rect.m_Left;
            height = rect.m_Bottom - rect.m_Top;
        }
        break;
    default: break;  // whole screen
    }
    // The product is computed in 64 bits so width times areaX cannot overflow int, and the
    // division truncates. Example, mode 1 (left 1024, width 1024): areaX 1024 gives 1024 + 1024 *
    // 1024 / 2048 = 1536.
    x = left + static_cast<int>(static_cast<long long>(width) * areaX / CAL_SPAN);
    y = top + static_cast<int>(static_cast<long long>(height) * areaY / CAL_SPAN);
}

// The first byte is the only one with its top bit set. It carries the low five bits of contact in
// bits 2 to 6 and pen down in bit 0. x and y, clamped to 14 bits, follow as high and low 7-bit
// halves.
void EncodePointPacket(int contact, bool down, int x, int y, uint8_t packet[POINT_PACKET_SIZE])
{
    x = std::clamp(x, 0, static_cast<int>(POSITION_MAX));
    y = std::clamp(y, 0, static_cast<int>(POSITION_MAX));
    // Example: contact 3, down gives 0x80 | 0x0C | 1 = 0x8D.
    packet[0] = static_cast<uint8_t>(0x80 | ((contact & 0x1F) << 2) | (down ? 1 : 0));
    // Example: x = 1024 gives 8 then 0, since 1024 = 8 * 128.
    packet[1] = static_cast<uint8_t>((x >> 7) & 0x7F);
    packet[2] = static_cast<uint8_t>(x & 0x7F);
    packet[3] = static_cast<uint8_t>((y >> 7) & 0x7F);
    packet[4] = static_cast<uint8_t>(y & 0x7F);
}

// The panel model is held by reference, so it must outlive the player; settleMs is the pause
// played after each awaited format is found.
CTouchPlayer::CTouchPlayer(const CPanelModel& panel, int settleMs) : m_Panel(panel), m_SettleMs(settleMs) {}

void CTouchPlayer::Enqueue(const TouchAction& action)
{
    m_Actions.push_back(action);
}

// This also forgets the running script and how the last one ended, so Describe then reports plain
// idle; the action id counter keeps counting.
void CTouchPlayer::Cancel()
{
    m_Actions.clear();
    m_Steps.clear();
    m_ScriptId = -1;
    m_LastScriptEnd.clear();
}

bool CTouchPlayer::Busy() const
{
    return !m_Actions.empty() || !m_Steps.empty();
}

std::string CTouchPlayer::Describe() const
{
    char text[160];
    if (!Busy())
        return m_LastScriptEnd.empty() ? "idle" : "idle (" + m_LastScriptEnd + ")";
    // The target shown is the one after those done, held at the last so it never reads past the
    // count.
    if (m_ScriptId >= 0) {
        std::snprintf(text, sizeof text, "playing calibrate %d, target %d of %d", m_ScriptPoints,
                      std::min(m_ScriptTargetsDone + 1, m_ScriptPoints), m_ScriptPoints);
        return text;
    }
    // A calibrate queues its waiting event just before its WAIT_FORMAT; looking past that event
    // keeps the status on the wait while the event is still undelivered.
    const Step* front = m_Steps.empty() ? nullptr : &m_Steps.front();
    if (front && front->m_Kind == Step::EVENT && m_Steps.size() > 1)
        front = &m_Steps[1];
    if (front && front->m_Kind == Step::WAIT_FORMAT && front->m_Guarded) {
        std::snprintf(text, sizeof text, "calibrate %d waiting for its screen", front->m_Points);
        return text;
    }
    return "playing";
}

// The screen count must match as well as the format: a screen that closed and a new one that came
// up with the same format differ only in m_Screen.
bool CTouchPlayer::ScriptScreenUp(const PlayerContext& context) const
{
    return context.m_Armed && context.m_Screen == m_ScriptScreen && context.m_Format == m_ScriptFormat;
}

void CTouchPlayer::EndScript(const PlayerContext& context)
{
    // The screen ended (Escape, the idle time-out, or the tool changed its
    // mind), and with it the calibration: whatever the script has not played
    // would land on nothing, or on the next screen, which needs a calibrate
    // of its own.
    const int id = m_ScriptId;
    m_ScriptId = -1;
    // Only one action is expanded at a time, so the script's steps are the contiguous front of
    // m_Steps; this removes all of them, including the unguarded done event.
    while (!m_Steps.empty() && m_Steps.front().m_ActionId == id)
        m_Steps.pop_front();
    char text[160];
    std::snprintf(text, sizeof text, "calibrate %d stopped after %d of %d targets: its screen went away",
                  m_ScriptPoints, m_ScriptTargetsDone, m_ScriptPoints);
    m_LastScriptEnd = text;
    Step e;
    e.m_Kind = Step::EVENT;
    e.m_Text = std::string(text) + " (report format " + Hex32(context.m_Format) + ")";
    e.m_ActionId = id;
    // Pushed to the front so that Next offers it at once. Its id no longer matches m_ScriptId, so
    // Commit does not take it for the script's end.
    m_Steps.push_front(e);
}

// Queues `reports` pen-down reports moving evenly from (x, y) to (x2, y2), the first at once and
// each next one 1000 / rate ms later. Then it queues one pen-up report at the end point, one
// interval after the last.
void CTouchPlayer::AddPress(int contact, int x, int y, int x2, int y2, int reports, int rate, bool guarded)
{
    // Example: rate 250 gives 4 ms between reports.
    const double interval = 1000.0 / rate;
    for (int i = 0; i < reports; ++i) {
        Step s;
        s.m_Kind = Step::REPORT;
        s.m_DelayMs = i == 0 ? 0 : interval;
        s.m_Contact = contact;
        s.m_Down = true;
        // A stroke moves evenly from its start to its end.
        s.m_X = reports > 1 ? x + static_cast<int>(static_cast<long long>(x2 - x) * i / (reports - 1)) : x;
        s.m_Y = reports > 1 ? y + static_cast<int>(static_cast<long long>(y2 - y) * i / (reports - 1)) : y;
        s.m_Guarded = guarded;
        s.m_ActionId = m_ActionId;
        m_Steps.push_back(s);
    }
    Step up;
    up.m_Kind = Step::REPORT;
    // With no pen-down reports, the lift is due at once.
    up.m_DelayMs = reports > 0 ? interval : 0;
    up.m_Contact = contact;
    up.m_Down = false;
    up.m_X = x2;
    up.m_Y = y2;
    up.m_Guarded = guarded;
    up.m_ActionId = m_ActionId;
    m_Steps.push_back(up);
}

// Called only when m_Steps is empty. Every step it queues carries the new action id, which
// EndScript, Commit and the silent-format note use to tell actions apart.
void CTouchPlayer::StartAction(const TouchAction& a, const tagrectinfo& rect, double nowMs)
{
    ++m_ActionId;
    // The new steps' delays count from now, not from when the previous action ended.
    m_LastMs = nowMs;
    auto event = [this](const std::string& text, double delayMs = 0, bool guarded = false) {
        Step s;
        s.m_Kind = Step::EVENT;
        s.m_DelayMs = delayMs;
        s.m_Text = text;
        s.m_Guarded = guarded;
        s.m_ActionId = m_ActionId;
        m_Steps.push_back(s);
    };
    auto pause = [this](double ms, bool guarded = false) {
        Step s;
        s.m_Kind = Step::PAUSE;
        s.m_DelayMs = ms;
        s.m_Guarded = guarded;
        s.m_ActionId = m_ActionId;
        m_Steps.push_back(s);
    };
    // Only a calibrate passes its point count, which makes the wait guarded and marks it as the
    // step that starts the script.
    auto waitFormat = [this](uint32_t format, int scriptPoints = 0) {
        Step s;
        s.m_Kind = Step::WAIT_FORMAT;
        s.m_Format = format;
        s.m_Guarded = scriptPoints > 0;
        s.m_Points = scriptPoints;
        s.m_ActionId = m_ActionId;
        m_Steps.push_back(s);
    };
    char text[160];
    switch (a.m_Kind) {
    case TouchAction::PRESS:
    case TouchAction::STROKE: {
        const bool stroke = a.m_Kind == TouchAction::STROKE;
        const int x2 = stroke ? a.m_X2 : a.m_X, y2 = stroke ? a.m_Y2 : a.m_Y;
        if (stroke)
            std::snprintf(text, sizeof text, "stroke contact %d from %d %d to %d %d, %d reports at %d/s",
                          a.m_Contact, a.m_X, a.m_Y, x2, y2, a.m_Reports, a.m_Rate);
        else
            std::snprintf(text, sizeof text, "press contact %d at %d %d, %d reports at %d/s", a.m_Contact,
                          a.m_X, a.m_Y, a.m_Reports, a.m_Rate);
        event(text);
        AddPress(a.m_Contact, a.m_X, a.m_Y, x2, y2, a.m_Reports, a.m_Rate, false);
        // The done event follows the lift, so it is delivered only after the last report.
        event(stroke ? "stroke done" : "press done");
        break;
    }
    case TouchAction::REPORT: {
        Step s;
        s.m_Kind = Step::REPORT;
        s.m_Contact = a.m_Contact;
        s.m_Down = a.m_Down;
        s.m_X = a.m_X;
        s.m_Y = a.m_Y;
        s.m_ActionId = m_ActionId;
        m_Steps.push_back(s);
        // The event comes after the report, so it is delivered once the report has gone out.
        std::snprintf(text, sizeof text, "report contact %d %s at %d %d", a.m_Contact, a.m_Down ? "down" : "up",
                      a.m_X, a.m_Y);
        event(text);
        break;
    }
    case TouchAction::SLEEP:
        pause(a.m_Ms);
        break;
    case TouchAction::WAIT_FORMAT:
        event("waiting for report format " + Hex32(a.m_Format));
        waitFormat(a.m_Format);
        // The settle pause counts from when the format was found, because Next sets m_LastMs at
        // that moment.
        pause(m_SettleMs);
        event("report format " + Hex32(a.m_Format) + " in force");
        break;
    case TouchAction::CALIBRATE: {
        const uint32_t format = FormatForPoints(a.m_Points);
        const auto targets = CalibrationTargets(a.m_Points);
        std::snprintf(text, sizeof text, "calibrate %d: waiting for report format %s", a.m_Points,
                      Hex32(format).c_str());
        event(text);
        // The waiting event before this stays unguarded, because it plays before the script has a
        // screen to lose.
        waitFormat(format, a.m_Points);
        // From here on every step plays for the screen just found, and goes
        // with it: the settle time, each target and the gaps between them.
        pause(m_SettleMs, true);
        for (size_t i = 0; i < targets.size(); ++i) {
            int x = 0, y = 0;
            // The rect is the context's at the time the action began, before its screen was found.
            AreaToScreen(rect, targets[i].first, targets[i].second, x, y);
            std::snprintf(text, sizeof text, "calibrate %d: target %zu at %d %d", a.m_Points, i, x, y);
            // Each target after the first waits m_GapMs after the previous lift; the first follows
            // the settle pause directly.
            event(text, i == 0 ? 0 : a.m_GapMs, true);
            // Contact 0 is pressed and lifted on the spot, with the action's report count and
            // rate.
            AddPress(0, x, y, x, y, a.m_Reports, a.m_Rate, true);
        }
        std::snprintf(text, sizeof text, "calibrate %d done", a.m_Points);
        // This event is unguarded: Commit takes an unguarded event of the running script as its
        // end and keeps this text for the status.
        event(text);
        break;
    }
    }
}

PlayerOutput CTouchPlayer::Next(double nowMs, const PlayerContext& context)
{
    PlayerOutput out;
    // Loops over steps that finish without output (pauses, found formats, expanded actions, ended
    // scripts) until something must be returned.
    for (;;) {
        if (m_Steps.empty()) {
            if (m_Actions.empty())
                return out;  // IDLE
            // The next action is expanded only once every step of the previous one has gone.
            TouchAction a = m_Actions.front();
            m_Actions.pop_front();
            StartAction(a, context.m_Rect, nowMs);
            continue;
        }
        Step& s = m_Steps.front();
        // Looked at before the step is due: a script whose screen has gone
        // ends at once, not at its next target, so that it neither waits out
        // its gap for nothing nor presses on a screen that came up meanwhile.
        if (s.m_Guarded && s.m_ActionId == m_ScriptId && !ScriptScreenUp(context)) {
            EndScript(context);
            continue;
        }
        // Each step's delay counts from m_LastMs, which is set when the step before was delivered
        // or finished.
        const double due = m_LastMs + s.m_DelayMs;
        if (nowMs < due) {
            out.m_Kind = PlayerOutput::WAIT;
            out.m_WakeMs = due;
            return out;
        }
        switch (s.m_Kind) {
        case Step::PAUSE:
            // Keep to the schedule: the next step counts from the end of the pause.
            m_LastMs = due;
            m_Steps.pop_front();
            continue;
        case Step::WAIT_FORMAT:
            // The format must be in force and must also be the one the tool armed its screen with;
            // until both hold, Next polls again in 5 ms.
            if (context.m_Format == s.m_Format && context.m_Armed && context.m_ArmedFormat == s.m_Format) {
                if (s.m_Guarded) {
                    // Records which screen the script now plays for; later guarded steps are
                    // checked against it.
                    m_ScriptId = s.m_ActionId;
                    m_ScriptScreen = context.m_Screen;
                    m_ScriptFormat = s.m_Format;
                    m_ScriptPoints = s.m_Points;
                    m_ScriptTargetsDone = 0;
                    m_LastScriptEnd.clear();
                }
                // Set from now, so the settle pause after the wait starts when the screen was
                // found.
                m_LastMs = nowMs;
                m_Steps.pop_front();
                continue;
            }
            out.m_Kind = PlayerOutput::WAIT;
            out.m_WakeMs = nowMs + 5;
            return out;
        case Step::EVENT:
            out.m_Kind = PlayerOutput::EVENT;
            // The step is not popped, so the same event is offered again until Commit.
            out.m_Event = s.m_Text;
            return out;
        case Step::REPORT:
            break;
        }
        out.m_Kind = PlayerOutput::PACKET;
        // A raw format gets the panel model's raw values; the calibrated format gets the position
        // unchanged.
        int x = s.m_X, y = s.m_Y;
        if (IsRawReportFormat(context.m_Format)) {
            m_Panel.ToRaw(s.m_X, s.m_Y, x, y);
        } else if (!IsCalibratedReportFormat(context.m_Format)) {
            // The controller reports to the system, not to the tool.
            if (m_SilentWarnedId != s.m_ActionId) {
                // The note goes out once per action. The PACKET with no bytes is still returned,
                // so the caller commits it and the schedule runs on.
                m_SilentWarnedId = s.m_ActionId;
                out.m_Event = "touch not reported to the tool: report format " + Hex32(context.m_Format);
            }
            return out;
        }
        out.m_Packet.resize(POINT_PACKET_SIZE);
        EncodePointPacket(s.m_Contact, s.m_Down, x, y, out.m_Packet.data());
        return out;
    }
}

// Pops the step that Next offered and restarts the clock, so the next delay counts from the actual
// delivery.
void CTouchPlayer::Commit(double nowMs)
{
    if (m_Steps.empty())
        return;
    const Step& s = m_Steps.front();
    if (s.m_ActionId == m_ScriptId) {
        // Only the lift counts, since each target is many down reports and a single up.
        if (s.m_Kind == Step::REPORT && !s.m_Down)
            ++m_ScriptTargetsDone;  // a target pressed and lifted
        else if (!s.m_Guarded && s.m_Kind == Step::EVENT) {
            // The script's last word: every target was played.
            m_ScriptId = -1;
            m_LastScriptEnd = s.m_Text;
        }
    }
    m_Steps.pop_front();
    m_LastMs = nowMs;
}
