// Touches played by the simulator, as the tool's point hook receives them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/sim/sim_port_rig.h"
#include "tests/support/wait_until.h"

namespace {

struct Point {
    unsigned long status;
    int x, y;
};

class PointSink {
public:
    static int Callback(void* self, unsigned long wParam, unsigned long lParam)
    {
        PointSink* sink = static_cast<PointSink*>(self);
        std::lock_guard<std::mutex> lock(sink->m_Mutex);
        sink->m_Points.push_back({wParam, static_cast<int>(lParam >> 16), static_cast<int>(lParam & 0xFFFF)});
        return 1;
    }
    std::vector<Point> Points()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Points;
    }
    // Waits until count points have arrived.
    bool WaitFor(size_t count, int timeoutMs = 20000)
    {
        return WaitUntil([&] { return Points().size() >= count; }, std::chrono::milliseconds(timeoutMs),
                         std::chrono::milliseconds(5));
    }

private:
    std::mutex m_Mutex;
    std::vector<Point> m_Points;
};

class SimTouch : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& args)
    {
        ASSERT_TRUE(m_Rig.Start(args));
        m_Hook = m_Rig.m_Port->RegisterHookCmd(&m_Sink, &PointSink::Callback);
        ASSERT_NE(m_Hook, nullptr);
    }
    void TearDown() override
    {
        if (m_Hook)
            m_Rig.m_Port->UnRegisterHookCmd(m_Hook);
    }
    void SetFormat(uint32_t format)
    {
        ASSERT_EQ(m_Rig.m_Port->SetBranchInfo(&format), 1);
    }
    // Sends a command and waits until the simulator logs that it is done.
    void Play(const std::string& command, const std::string& doneText)
    {
        const size_t from = m_Rig.m_Sim.LogLines().size();
        ASSERT_TRUE(m_Rig.m_Sim.Send(command));
        ASSERT_TRUE(m_Rig.m_Sim.WaitForLog(doneText, 20000, from)) << command;
    }

    SimPortRig m_Rig;
    PointSink m_Sink;
    CHook* m_Hook = nullptr;
};

TEST_F(SimTouch, RawFormatGoesThroughThePanelModel)
{
    Start({"--panel-x", "7.5,300", "--panel-y", "-2,4500"});
    SetFormat(0xC0000002u);
    Play("touch 102 1945 5 500", "press done");
    ASSERT_TRUE(m_Sink.WaitFor(6));
    const auto points = m_Sink.Points();
    ASSERT_EQ(points.size(), 6u);
    // x: 300 + 7.5 * 102 = 1065; y counts up from the bottom: 4500 - 2 * (2047 - 1945) = 4296.
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].status, i < 5 ? 0x81u : 0x80u) << i;
        EXPECT_EQ(points[i].x, 1065);
        EXPECT_EQ(points[i].y, 4296);
    }
}

TEST_F(SimTouch, CalibratedFormatSendsPositionsWithTheirContact)
{
    Start({});
    SetFormat(0x80000003u);
    Play("contact 3 1024 512 2 500", "press done");
    Play("contact 30 100 200 1 500", "press done");
    Play("stroke 0 0 0 2047 2047 3 500", "stroke done");
    ASSERT_TRUE(m_Sink.WaitFor(3 + 2 + 4));
    const auto p = m_Sink.Points();
    ASSERT_EQ(p.size(), 9u);
    // Contact 3: 0x80 | 3 << 2 = 0x8C, bit 0 while down.
    EXPECT_EQ(p[0].status, 0x8Du);
    EXPECT_EQ(p[2].status, 0x8Cu);
    EXPECT_EQ(p[0].x, 1024);
    EXPECT_EQ(p[0].y, 512);
    // Contact 30 of the two-finger gesture: 0x80 | 30 << 2 = 0xF8.
    EXPECT_EQ(p[3].status, 0xF9u);
    EXPECT_EQ(p[4].status, 0xF8u);
    // The stroke from corner to corner: 0, 1023, 2047, then lifted at the end.
    EXPECT_EQ(p[5].x, 0);
    EXPECT_EQ(p[6].x, 1023);
    EXPECT_EQ(p[7].y, 2047);
    EXPECT_EQ(p[8].x, 2047);
}

TEST_F(SimTouch, NormalReportingSendsTheToolNothing)
{
    Start({});
    Play("touch 500 500 3 1000", "press done");
    SetFormat(0x80000003u);
    Play("report 1 7 9 up", "report contact 1 up");
    // Only the report made after the format was set arrives.
    ASSERT_TRUE(m_Sink.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto p = m_Sink.Points();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].status, 0x84u);
    EXPECT_EQ(p[0].x, 7);
    EXPECT_TRUE(m_Rig.m_Sim.WaitForLog("touch not reported to the tool: report format 0x00000000", 0));
}

TEST_F(SimTouch, CalibrationScriptTouchesTheNineTargetsOfTheArea)
{
    Start({"--settle", "0", "--area", "9", "--rect", "512,1536,512,1536"});
    const size_t from = m_Rig.m_Sim.LogLines().size();
    ASSERT_TRUE(m_Rig.m_Sim.Send("calibrate 9 10 1000 0"));
    // A screen's start: its format, then the area, then its format once more.
    SetFormat(0x80000001u);
    tagrectinfo rect;
    ASSERT_EQ(m_Rig.m_Port->GetRectInfo(&rect), 1);
    SetFormat(0x80000001u);
    ASSERT_TRUE(m_Rig.m_Sim.WaitForLog("calibrate 9 done", 20000, from));
    ASSERT_TRUE(m_Sink.WaitFor(9 * 11));
    const auto p = m_Sink.Points();
    ASSERT_EQ(p.size(), 9u * 11u);
    // The targets of a 9-point screen in a rectangle from 512 to 1536 on each
    // axis: 512 + 1024 * T / 2048 for T = 102, 1024, 1945, so 563, 1024, 1484;
    // raw y counts up: 2047 - y.
    const int xs[3] = {563, 1024, 1484};
    const int rows[3] = {1484, 1024, 563};  // drawn y of the bottom, middle and top rows
    for (int t = 0; t < 9; ++t) {
        const Point& first = p[t * 11];
        EXPECT_EQ(first.status, 0x81u) << t;
        EXPECT_EQ(first.x, xs[t % 3]) << t;
        EXPECT_EQ(first.y, 2047 - rows[t / 3]) << t;
        EXPECT_EQ(p[t * 11 + 10].status, 0x80u) << t;
    }
}

TEST_F(SimTouch, CalibrationScriptEndsWithItsScreen)
{
    Start({"--settle", "0"});
    // A screen's start, as the 4-point screen makes it: its format, the
    // area, its format once more.
    auto screenUp = [&] {
        SetFormat(0xC0000002u);
        tagrectinfo rect;
        ASSERT_EQ(m_Rig.m_Port->GetRectInfo(&rect), 1);
        SetFormat(0xC0000002u);
    };
    size_t from = m_Rig.m_Sim.LogLines().size();
    // A minute between two targets: the script is in its gap when the screen goes.
    ASSERT_TRUE(m_Rig.m_Sim.Send("calibrate 4 10 1000 60000"));
    screenUp();
    ASSERT_TRUE(m_Sink.WaitFor(11));  // target 0 pressed and lifted
    // Escape: the screen's loop ends, then its run.
    SetFormat(0xC0000000u);
    SetFormat(0u);
    ASSERT_TRUE(m_Rig.m_Sim.WaitForLog("calibrate 4 stopped after 1 of 4 targets: its screen went away", 20000, from));
    // "4Pts Cal" once more: the new screen gets no press of the old script,
    // and the status says why nothing plays.
    screenUp();
    from = m_Rig.m_Sim.LogLines().size();
    ASSERT_TRUE(m_Rig.m_Sim.Send("status"));
    ASSERT_TRUE(m_Rig.m_Sim.WaitForLog("status: ", 20000, from));
    const auto status = m_Rig.m_Sim.LogLines();
    bool told = false;
    for (size_t i = from; i < status.size(); ++i)
        told = told || status[i].find("touches idle (calibrate 4 stopped after 1 of 4 targets: its screen went "
                                      "away)") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_NE(m_Rig.m_Sim.Stdout().find("touches idle (calibrate 4 stopped"), std::string::npos);
    // A calibrate of its own plays the new screen's four targets from the first.
    Play("calibrate 4 10 1000 0", "calibrate 4 done");
    ASSERT_TRUE(m_Sink.WaitFor(11 + 4 * 11));
    const auto p = m_Sink.Points();
    ASSERT_EQ(p.size(), 11u + 4u * 11u);
    const int rawX[4] = {102, 1945, 1945, 102}, rawY[4] = {102, 102, 1945, 1945};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(p[11 + t * 11].x, rawX[t]) << t;
        EXPECT_EQ(p[11 + t * 11].y, rawY[t]) << t;
    }
}

TEST_F(SimTouch, ASmallRingDelaysReportsButLosesNone)
{
    // The smallest ring allowed, 121 data bytes: 24 point packets at most; the
    // reports come 50 to each poll of the tool's receive thread.
    Start({"--sizes", "4108,133"});
    SetFormat(0x80000003u);
    Play("stroke 1 0 0 2047 0 200 10000", "stroke done");
    ASSERT_TRUE(m_Sink.WaitFor(201));
    const auto p = m_Sink.Points();
    ASSERT_EQ(p.size(), 201u);
    for (size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(p[i].status, 0x85u) << i;
        EXPECT_EQ(p[i].x, static_cast<int>(2047 * i / 199)) << i;  // in order, none missing
    }
    EXPECT_EQ(p[200].status, 0x84u);
    // The ring's 121 data bytes hold 120, one being always kept free: the
    // longest answer, to GetLinzInfo, comes whole.
    tagLinzInfo linz;
    std::memset(&linz, 0, sizeof linz);
    unsigned char request[4] = {0x0A, 0x02, 0x00, 0x34};
    tagGetContext get = {static_cast<int32_t>(sizeof linz), &linz};
    EXPECT_EQ(m_Rig.m_Port->GetHardwareInfo(request, 4, 0x00, 0x32, &get, GenericGetCallback, 3), 1);
    EXPECT_EQ(linz.m_Corner.m_UpperRightX, 1945);  // the identity corners the controller starts with
    EXPECT_EQ(linz.m_Corner.m_UpperRightY, 1945);
    uint32_t format = 0;
    EXPECT_EQ(m_Rig.m_Port->GetBranchInfo(&format), 1);
    EXPECT_EQ(format, 0x80000003u);
}

}  // namespace
