// The panel model, the calibration targets and the touch player, on a clock of
// the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "sim/panel_model.h"
#include "sim/touch_player.h"

namespace {

TEST(TouchPlayerPanelModel, MapsPositionsToRawValues)
{
    struct Case {
        const char* what;
        PanelAxis x, y;
        bool rawYUp;
        bool swapXY;
        int posX, posY;
        int rawX, rawY;
    } cases[] = {
        // A perfect panel: raw y counts up from the bottom edge.
        {"lower-left target", {}, {}, true, false, 102, 1945, 102, 102},
        {"upper-right target", {}, {}, true, false, 1945, 102, 1945, 1945},
        {"raw y downwards", {}, {}, false, false, 0, 100, 0, 100},
        // 300 + 7.5 * 1024 = 7980; 300 + 7.5 * 1023 = 7972.5, rounded up.
        {"scale and offset", {7.5, 300, 0}, {7.5, 300, 0}, true, false, 1024, 1024, 7980, 7973},
        // 1024 + 40 * 4 * 1024 * 1023 / 2047^2 = 1063.99999, rounded.
        {"bow at mid-axis", {1, 0, 40}, {}, true, false, 1024, 2047, 1064, 0},
        {"bow vanishes at the edges", {1, 0, 40}, {1, 0, 40}, true, false, 0, 0, 0, 2047},
        {"held within 14 bits", {10, 0, 0}, {1, -500, 0}, true, false, 2047, 2047, 16383, 0},
        // Mounted turned: the x axis's value 2 * 1945 = 3890 comes as raw y,
        // the y axis's 1000 + (2047 - 1945) = 1102 as raw x.
        {"swapped", {2, 0, 0}, {1, 1000, 0}, true, true, 1945, 1945, 1102, 3890},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPanelModel panel;
        panel.m_X = c.x;
        panel.m_Y = c.y;
        panel.m_RawYUp = c.rawYUp;
        panel.m_SwapXY = c.swapXY;
        int rx = -1, ry = -1;
        panel.ToRaw(c.posX, c.posY, rx, ry);
        EXPECT_EQ(rx, c.rawX);
        EXPECT_EQ(ry, c.rawY);
    }
}

TEST(TouchPlayerPanelModel, ParsesAxisOptions)
{
    PanelAxis axis;
    ASSERT_EQ(CPanelModel::ParseAxis("7.5,300", axis), 1);
    EXPECT_DOUBLE_EQ(axis.m_Scale, 7.5);
    EXPECT_DOUBLE_EQ(axis.m_Offset, 300);
    EXPECT_DOUBLE_EQ(axis.m_Bow, 0);
    ASSERT_EQ(CPanelModel::ParseAxis("-1,2047,-12.5", axis), 1);
    EXPECT_DOUBLE_EQ(axis.m_Bow, -12.5);
    ASSERT_EQ(CPanelModel::ParseAxis("0x10,-0x20", axis), 1);  // whole numbers may be hexadecimal
    EXPECT_DOUBLE_EQ(axis.m_Scale, 16);
    EXPECT_DOUBLE_EQ(axis.m_Offset, -32);
    for (const char* bad : {"", "7.5", "1,2,3,4", "1,,2", "1,x", "1,2,", "nan,0", " 1,0", "1,0 ", "1 ,0", "+1,0",
                            "1.5e0,0", "0x1p0,0", "inf,0", ".5,0", "5.,0"})
        EXPECT_EQ(CPanelModel::ParseAxis(bad, axis), 0) << bad;
}

TEST(TouchPlayerTargets, CalibrationTargetsInTouchOrder)
{
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(CalibrationTargets(4), (P{{102, 1945}, {1945, 1945}, {1945, 102}, {102, 102}}));
    EXPECT_EQ(CalibrationTargets(9), (P{{102, 1945}, {1024, 1945}, {1945, 1945}, {102, 1024}, {1024, 1024},
                                        {1945, 1024}, {102, 102}, {1024, 102}, {1945, 102}}));
    const P t25 = CalibrationTargets(25);
    ASSERT_EQ(t25.size(), 25u);
    EXPECT_EQ(t25[0], std::make_pair(102, 1945));
    EXPECT_EQ(t25[6], std::make_pair(512, 1536));  // column 1, row 1
    EXPECT_EQ(t25[24], std::make_pair(1945, 102));
    EXPECT_TRUE(CalibrationTargets(5).empty());
}

TEST(TouchPlayerTargets, AreaPositionsLandInTheirPartOfTheScreen)
{
    struct Case {
        tagrectinfo rect;
        int ax, ay, x, y;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 102, 1945, 102, 1945},
        {{1, 0, 0, 0, 0, 0}, 102, 1945, 1075, 972},      // upper-right quarter: 1024 + 51, 972.5 down
        {{3, 0, 0, 0, 0, 0}, 1024, 1024, 512, 1536},     // lower-left quarter
        {{6, 0, 0, 0, 0, 0}, 102, 102, 102, 1075},       // lower half
        {{8, 0, 0, 0, 0, 0}, 1945, 1024, 972, 1024},     // left half
        {{9, 0, 512, 1536, 512, 1536}, 1024, 1024, 1024, 1024},
        {{9, 0, 0, 0, 0, 0}, 1945, 1945, 1944, 1944},    // all-zero custom: 2047 units wide
        {{12, 0, 0, 0, 0, 0}, 512, 512, 512, 512},       // unknown mode: whole screen
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        AreaToScreen(c.rect, c.ax, c.ay, x, y);
        EXPECT_EQ(x, c.x) << "mode " << c.rect.m_Mode;
        EXPECT_EQ(y, c.y) << "mode " << c.rect.m_Mode;
    }
}

TEST(TouchPlayerTargets, PointPacketEncoding)
{
    uint8_t p[5];
    EncodePointPacket(0, true, 2048, 1024, p);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 5), (std::vector<uint8_t>{0x81, 0x10, 0x00, 0x08, 0x00}));
    EncodePointPacket(31, false, 16383, 0, p);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 5), (std::vector<uint8_t>{0xFC, 0x7F, 0x7F, 0x00, 0x00}));
    EncodePointPacket(4, true, 20000, -3, p);  // held within 14 bits
    EXPECT_EQ(std::vector<uint8_t>(p, p + 5), (std::vector<uint8_t>{0x91, 0x7F, 0x7F, 0x00, 0x00}));
}

// Runs a player on a clock of its own, as the simulator's loop does.
struct Played {
    double m_Ms;
    std::vector<uint8_t> m_Packet;
};

struct PlayerRig {
    CPanelModel m_Panel;
    CTouchPlayer m_Player{m_Panel, 100};
    PlayerContext m_Context;
    double m_Now = 1000;
    std::vector<Played> m_Packets;
    std::vector<std::string> m_Events;
    int m_Silent = 0;  // reports that the format kept from the tool

    // Plays until idle or until limitMs has passed; before each step
    // change() may alter the context.
    void Run(double limitMs, const std::function<void(PlayerRig&)>& change = nullptr)
    {
        const double end = m_Now + limitMs;
        while (m_Now <= end) {
            if (change)
                change(*this);
            PlayerOutput out = m_Player.Next(m_Now, m_Context);
            if (out.m_Kind == PlayerOutput::IDLE)
                return;
            if (out.m_Kind == PlayerOutput::WAIT) {
                ASSERT_GT(out.m_WakeMs, m_Now);
                if (out.m_WakeMs > end) {
                    m_Now = end;  // the clock stops at the limit, in the middle of a wait
                    return;
                }
                m_Now = out.m_WakeMs;
                continue;
            }
            if (!out.m_Event.empty())
                m_Events.push_back(out.m_Event);
            if (out.m_Kind == PlayerOutput::PACKET) {
                if (out.m_Packet.empty())
                    ++m_Silent;
                else
                    m_Packets.push_back({m_Now, out.m_Packet});
            }
            m_Player.Commit(m_Now);
        }
    }
};

int DecodeX(const std::vector<uint8_t>& p) { return p[1] * 128 + p[2]; }
int DecodeY(const std::vector<uint8_t>& p) { return p[3] * 128 + p[4]; }

// A press: reports pen-down reports at (x, y), then the pen-up.
TouchAction Press(int x, int y, int reports)
{
    TouchAction a;
    a.m_Kind = TouchAction::PRESS;
    a.m_X = x;
    a.m_Y = y;
    a.m_Reports = reports;
    return a;
}

// A stroke from (x, y) to (x2, y2) over reports pen-down reports.
TouchAction Stroke(int x, int y, int x2, int y2, int reports)
{
    TouchAction a = Press(x, y, reports);
    a.m_Kind = TouchAction::STROKE;
    a.m_X2 = x2;
    a.m_Y2 = y2;
    return a;
}

// A press of reports pen-down reports on every target of a points-point
// screen, gapMs apart.
TouchAction Calibrate(int points, int reports, int gapMs)
{
    TouchAction a;
    a.m_Kind = TouchAction::CALIBRATE;
    a.m_Points = points;
    a.m_Reports = reports;
    a.m_GapMs = gapMs;
    return a;
}

TEST(TouchPlayer, APressIsNDownReportsAtTheRateThenOneUp)
{
    PlayerRig rig;
    rig.m_Context.m_Format = REPORT_CALIBRATED;
    TouchAction a = Press(300, 1700, 4);
    a.m_Contact = 2;
    a.m_Rate = 100;
    rig.m_Player.Enqueue(a);
    rig.Run(10000);
    ASSERT_EQ(rig.m_Packets.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const auto& p = rig.m_Packets[i].m_Packet;
        EXPECT_EQ(p[0], i < 4 ? 0x89 : 0x88) << i;  // contact 2 in bits 2-6, bit 0 while down
        EXPECT_EQ(DecodeX(p), 300);                // calibrated: the position as it is
        EXPECT_EQ(DecodeY(p), 1700);
        EXPECT_NEAR(rig.m_Packets[i].m_Ms - rig.m_Packets[0].m_Ms, 10.0 * i, 0.001);
    }
    EXPECT_FALSE(rig.m_Player.Busy());
}

TEST(TouchPlayer, ReportFormatDecidesWhatReachesTheTool)
{
    struct Case {
        uint32_t format;
        bool sent;
        int x, y;
    } cases[] = {
        {REPORT_RAW_LINZ, true, 7980, 7973},  // through the panel model
        {REPORT_RAW_4PT, true, 7980, 7973},
        {REPORT_CALIBRATED, true, 1024, 1024},
        {REPORT_NORMAL, false, 0, 0},
        {REPORT_LOOP_ENDED, false, 0, 0},
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        rig.m_Panel.m_X = {7.5, 300, 0};
        rig.m_Panel.m_Y = {7.5, 300, 0};
        rig.m_Context.m_Format = c.format;
        rig.m_Player.Enqueue(Press(1024, 1024, 3));
        rig.Run(10000);
        SCOPED_TRACE(c.format);
        if (!c.sent) {
            EXPECT_TRUE(rig.m_Packets.empty());
            EXPECT_EQ(rig.m_Silent, 4);
            continue;
        }
        ASSERT_EQ(rig.m_Packets.size(), 4u);
        EXPECT_EQ(DecodeX(rig.m_Packets[0].m_Packet), c.x);
        EXPECT_EQ(DecodeY(rig.m_Packets[0].m_Packet), c.y);
    }
}

TEST(TouchPlayer, AStrokeMovesEvenlyFromStartToEnd)
{
    PlayerRig rig;
    rig.m_Context.m_Format = REPORT_CALIBRATED;
    rig.m_Player.Enqueue(Stroke(100, 1000, 400, 400, 4));
    rig.Run(10000);
    ASSERT_EQ(rig.m_Packets.size(), 5u);
    const int xs[5] = {100, 200, 300, 400, 400}, ys[5] = {1000, 800, 600, 400, 400};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(DecodeX(rig.m_Packets[i].m_Packet), xs[i]) << i;
        EXPECT_EQ(DecodeY(rig.m_Packets[i].m_Packet), ys[i]) << i;
    }
}

TEST(TouchPlayer, CalibrationWaitsForTheScreenThenTouchesEveryTarget)
{
    PlayerRig rig;
    TouchAction a = Calibrate(4, 75, 20);
    a.m_Rate = 500;
    rig.m_Player.Enqueue(a);

    // The format alone, before the screen has read its area, is not enough.
    rig.m_Context.m_Format = REPORT_RAW_4PT;
    rig.Run(1000);
    EXPECT_TRUE(rig.m_Packets.empty());
    EXPECT_TRUE(rig.m_Player.Busy());

    rig.m_Context.m_Armed = true;
    rig.m_Context.m_ArmedFormat = REPORT_RAW_4PT;
    const double armedAt = rig.m_Now;
    rig.Run(100000);
    ASSERT_EQ(rig.m_Packets.size(), 4u * 76u);
    EXPECT_GE(rig.m_Packets[0].m_Ms - armedAt, 100.0);  // the settle time
    // Lower left, lower right, upper right, upper left, as raw values of a
    // perfect panel (raw y up from the bottom).
    const int rawX[4] = {102, 1945, 1945, 102}, rawY[4] = {102, 102, 1945, 1945};
    for (int t = 0; t < 4; ++t) {
        const auto& first = rig.m_Packets[t * 76].m_Packet;
        const auto& up = rig.m_Packets[t * 76 + 75].m_Packet;
        EXPECT_EQ(first[0], 0x81);
        EXPECT_EQ(up[0], 0x80);
        EXPECT_EQ(DecodeX(first), rawX[t]) << t;
        EXPECT_EQ(DecodeY(first), rawY[t]) << t;
    }
    EXPECT_EQ(rig.m_Events.back(), "calibrate 4 done");
}

TEST(TouchPlayer, CalibrationStopsWhenTheScreenGoesAway)
{
    PlayerRig rig;
    rig.m_Context.m_Format = REPORT_RAW_LINZ;
    rig.m_Context.m_Armed = true;
    rig.m_Context.m_ArmedFormat = REPORT_RAW_LINZ;
    rig.m_Player.Enqueue(Calibrate(9, 10, 0));
    rig.m_Player.Enqueue(Press(0, 0, 2));
    // Escape: the screen sets 0xC0000000 after the 15th report.
    rig.Run(100000, [](PlayerRig& r) {
        if (r.m_Packets.size() == 15)
            r.m_Context.m_Format = REPORT_LOOP_ENDED;
    });
    EXPECT_EQ(rig.m_Packets.size(), 15u);
    const std::string stopped = "calibrate 9 stopped after 1 of 9 targets: its screen went away";
    EXPECT_NE(std::find(rig.m_Events.begin(), rig.m_Events.end(), stopped + " (report format 0xC0000000)"),
              rig.m_Events.end());
    // The press queued after the script still runs (unreported under this format).
    EXPECT_EQ(rig.m_Silent, 3);
    EXPECT_EQ(rig.m_Player.Describe(), "idle (" + stopped + ")");
}

TEST(TouchPlayer, CalibrationEndsWithItsScreenNotWithTheNextOne)
{
    // Escape during the gap after target 0, and the same screen again before
    // the gap is over: the new screen is no longer the script's.
    struct Case {
        const char* what;
        std::function<void(PlayerContext&)> change;
    } cases[] = {
        {"the screen ends",
         [](PlayerContext& c) {
             c.m_Format = REPORT_LOOP_ENDED;
             c.m_Armed = false;
         }},
        {"the screen ends and another comes up",
         [](PlayerContext& c) { ++c.m_Screen; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerRig rig;
        rig.m_Context.m_Format = rig.m_Context.m_ArmedFormat = REPORT_RAW_4PT;
        rig.m_Context.m_Armed = true;
        rig.m_Context.m_Screen = 1;
        rig.m_Player.Enqueue(Calibrate(4, 10, 20000));
        rig.Run(5000);  // target 0 pressed and lifted; the script waits out its gap
        ASSERT_EQ(rig.m_Packets.size(), 11u);
        ASSERT_TRUE(rig.m_Player.Busy());
        EXPECT_EQ(rig.m_Player.Describe(), "playing calibrate 4, target 2 of 4");

        // Well within the gap: the script ends at once, not at its next target.
        rig.m_Now += 1000;
        c.change(rig.m_Context);
        rig.Run(0);
        EXPECT_FALSE(rig.m_Player.Busy());
        EXPECT_EQ(rig.m_Player.Describe(),
                  "idle (calibrate 4 stopped after 1 of 4 targets: its screen went away)");
        // Whatever comes up next sees no press of this script.
        rig.m_Context.m_Format = rig.m_Context.m_ArmedFormat = REPORT_RAW_4PT;
        rig.m_Context.m_Armed = true;
        rig.m_Context.m_Screen = 2;
        rig.Run(100000);
        EXPECT_EQ(rig.m_Packets.size(), 11u);
    }
}

TEST(TouchPlayer, StatusTellsWhatTheScriptIsDoing)
{
    PlayerRig rig;
    EXPECT_EQ(rig.m_Player.Describe(), "idle");
    rig.m_Player.Enqueue(Calibrate(4, 10, 0));
    rig.Run(1000);  // no screen yet
    EXPECT_EQ(rig.m_Player.Describe(), "calibrate 4 waiting for its screen");
    rig.m_Context.m_Format = rig.m_Context.m_ArmedFormat = REPORT_RAW_4PT;
    rig.m_Context.m_Armed = true;
    rig.Run(100000);
    EXPECT_EQ(rig.m_Packets.size(), 44u);
    EXPECT_EQ(rig.m_Player.Describe(), "idle (calibrate 4 done)");
    rig.m_Player.Enqueue(Press(0, 0, 1));
    rig.Run(0);
    EXPECT_EQ(rig.m_Player.Describe(), "playing");
}

TEST(TouchPlayer, CancelDropsWhatIsQueued)
{
    PlayerRig rig;
    rig.m_Context.m_Format = REPORT_CALIBRATED;
    const TouchAction a = Press(0, 0, 50);
    rig.m_Player.Enqueue(a);
    rig.m_Player.Enqueue(a);
    rig.Run(4 * 10);  // a few reports of the first press
    const size_t played = rig.m_Packets.size();
    ASSERT_GT(played, 0u);
    ASSERT_LT(played, 50u);
    rig.m_Player.Cancel();
    EXPECT_FALSE(rig.m_Player.Busy());
    rig.Run(10000);
    EXPECT_EQ(rig.m_Packets.size(), played);
    // The press's pen-up went with the rest: the tool last saw the pen down.
    EXPECT_EQ(rig.m_Packets.back().m_Packet[0], 0x81);
}

}  // namespace
