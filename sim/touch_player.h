// Plays touches on the simulated panel: presses, strokes, single reports,
// pauses and whole calibration scripts, one after the other, each report at
// its time. Positions are in the calibrated coordinate space of the whole
// screen (2048 units per axis, y downwards). What a report becomes on the
// wire depends on the report-format word in force when it is sent: raw
// values through the panel model, the position itself, or nothing.
#ifndef SIM_TOUCH_PLAYER_H
#define SIM_TOUCH_PLAYER_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "port/records.h"
#include "sim/panel_model.h"

enum {
    CONTACT_MAX = 31,
    POSITION_MAX = 16383,
    POINT_PACKET_SIZE = 5,
    DEFAULT_PRESS_REPORTS = 100,
    DEFAULT_REPORT_RATE = 250,   // reports per second
    DEFAULT_TARGET_GAP_MS = 500  // pause between two targets of a calibration
};

struct TouchAction {
    enum Kind { PRESS, STROKE, REPORT, SLEEP, CALIBRATE, WAIT_FORMAT } m_Kind = PRESS;
    int m_Contact = 0;
    int m_X = 0, m_Y = 0;        // press and report position, stroke start
    int m_X2 = 0, m_Y2 = 0;      // stroke end
    bool m_Down = true;          // a single report: pen down or lifted
    int m_Reports = DEFAULT_PRESS_REPORTS;  // pen-down reports of a press or stroke
    int m_Rate = DEFAULT_REPORT_RATE;
    int m_Ms = 0;                // sleep length
    int m_Points = 0;            // calibrate: 4, 9 or 25
    int m_GapMs = DEFAULT_TARGET_GAP_MS;
    uint32_t m_Format = 0;       // wait-format: the word awaited
};

// What the player needs to know of the controller at each step: the report
// format in force, and the format that the tool set once its screen was up
// (after it had read the calibration area), or none. m_Screen counts the
// screens that have come up so: a screen that ends and another that comes up
// with the same format in the meantime tell apart only by it.
struct PlayerContext {
    uint32_t m_Format = 0;
    bool m_Armed = false;
    uint32_t m_ArmedFormat = 0;
    int m_Screen = 0;
    tagrectinfo m_Rect = {0, 0, 0, 0, 0, 0};
};

// The report formats that carry point reports.
bool IsRawReportFormat(uint32_t format);
bool IsCalibratedReportFormat(uint32_t format);

// The targets of a calibration with the given number of points, in the order
// in which the tool asks for them, as positions in the calibration area's own
// 2048-unit space (y downwards). Empty for a count other than 4, 9 or 25.
std::vector<std::pair<int, int>> CalibrationTargets(int points);

// Maps a position of the calibration area to the whole screen's calibrated
// space, for the area that the controller's calibration-area record names.
void AreaToScreen(const tagrectinfo& rect, int areaX, int areaY, int& x, int& y);

// The five bytes of a point packet.
void EncodePointPacket(int contact, bool down, int x, int y, uint8_t packet[POINT_PACKET_SIZE]);

struct PlayerOutput {
    enum Kind { IDLE, WAIT, PACKET, EVENT } m_Kind = IDLE;
    double m_WakeMs = 0;               // WAIT: when something is due next
    std::vector<uint8_t> m_Packet;     // PACKET: the bytes to send; empty when the format sends nothing
    std::string m_Event;               // EVENT, and a note that goes with a PACKET
};

class CTouchPlayer {
public:
    explicit CTouchPlayer(const CPanelModel& panel, int settleMs);

    void Enqueue(const TouchAction& action);
    // Drops everything queued and the action in progress (a pen that is down
    // stays down: send a report to lift it).
    void Cancel();
    bool Busy() const;
    // What the player is doing, for the status line: "idle", "playing", a
    // calibration script waiting for its screen or at its target, and, when
    // idle, how the last calibration script ended.
    std::string Describe() const;

    // What is due at nowMs in the given context. For a
    // PACKET or an EVENT the caller calls Commit once it has been delivered;
    // until then the same output is offered again.
    PlayerOutput Next(double nowMs, const PlayerContext& context);
    void Commit(double nowMs);

private:
    struct Step {
        enum Kind { REPORT, PAUSE, WAIT_FORMAT, EVENT } m_Kind = REPORT;
        double m_DelayMs = 0;     // after the previous step
        int m_Contact = 0;
        bool m_Down = true;
        int m_X = 0, m_Y = 0;
        uint32_t m_Format = 0;    // WAIT_FORMAT: the word awaited
        // Of a calibration script: a WAIT_FORMAT that finds the screen the
        // script plays for; after it, a step that only that screen may see.
        bool m_Guarded = false;
        std::string m_Text;
        int m_Points = 0;         // a calibration script's WAIT_FORMAT: its targets
        int m_ActionId = 0;
    };

    void StartAction(const TouchAction& action, const tagrectinfo& rect, double nowMs);
    void AddPress(int contact, int x, int y, int x2, int y2, int reports, int rate, bool guarded);
    // Whether the screen that the calibration script plays for is still up.
    bool ScriptScreenUp(const PlayerContext& context) const;
    // Drops the rest of the calibration script, whose screen has gone.
    void EndScript(const PlayerContext& context);

    const CPanelModel& m_Panel;
    int m_SettleMs;
    std::deque<TouchAction> m_Actions;
    std::deque<Step> m_Steps;
    double m_LastMs = 0;         // when the last step was delivered
    bool m_HaveLast = false;
    int m_ActionId = 0;
    int m_SilentWarnedId = -1;   // the action for which "not reported" was logged

    // The calibration script in progress: its action, the screen it found
    // (the context's count) and that screen's format, its targets and how
    // many of them it has pressed and lifted. m_ScriptId is -1 while the
    // script waits for its screen, and when none plays.
    int m_ScriptId = -1;
    int m_ScriptScreen = 0;
    uint32_t m_ScriptFormat = 0;
    int m_ScriptPoints = 0;
    int m_ScriptTargetsDone = 0;
    std::string m_LastScriptEnd;  // how the last calibration script ended, for the status
};

#endif
