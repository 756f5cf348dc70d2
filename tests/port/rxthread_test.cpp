// The receive thread: start/stop states, draining, and the stop's own request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "tests/port/port_fixture.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// A port that logs the count of every read its thread makes.
class LoggingPort : public CPort {
public:
    LoggingPort(tagShareInfo* u2d, tagShareInfo* d2u) : CPort(u2d, d2u) {}
    // The thread calls Read through this class: it must end while this part
    // of the object still exists.
    ~LoggingPort() override { StopReadThread(); }
    int Read(void* data, int count) override
    {
        int n = CPort::Read(data, count);
        std::lock_guard<std::mutex> g(m_lock);
        if (m_logging)
            m_reads.push_back(n);
        if (n > 0 && m_stopOnFirstPiece.exchange(false))
            StopPending.store(1);  // a stop request arriving while the piece is in hand
        return n;
    }
    std::vector<int> Reads()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_reads;
    }
    void StopLogging()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_logging = false;
    }
    std::atomic<bool> m_stopOnFirstPiece{false};

private:
    std::mutex m_lock;
    std::vector<int> m_reads;
    bool m_logging = true;
};

// 40 point packets, 200 bytes.
std::vector<uint8_t> FortyPoints()
{
    std::vector<uint8_t> points;
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> p = {0x81, 0x00, static_cast<uint8_t>(i), 0x00, 0x01};
        points.insert(points.end(), p.begin(), p.end());
    }
    return points;
}

int CountPoint(void* counter, unsigned long, unsigned long)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    return 0;
}

// The stand-in daemon that each test's port is opened on.
class RxThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon.ok()); }

    // 40 point packets waiting in the ring before the thread starts.
    void InjectFortyPoints()
    {
        std::vector<uint8_t> points = FortyPoints();
        ASSERT_EQ(200, daemon.InjectBytes(points.data(), points.size()));
    }

    InprocDaemon daemon;
};

TEST_F(RxThreadTest, StartStopStates)
{
    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();

    // Never started: the stop returns at once and sends nothing.
    EXPECT_EQ(0, port.StopReadThread());
    EXPECT_EQ(0u, daemon.RequestCount());

    ASSERT_EQ(1, port.StartReadThread());
    EXPECT_EQ(1, port.Running.load());
    EXPECT_EQ(0, port.StopPending.load());
    EXPECT_EQ(0, port.Terminated.load());
    EXPECT_EQ(0, port.StartReadThread());  // already running

    EXPECT_EQ(1, port.StopReadThread());
    EXPECT_EQ(0, port.Running.load());
    EXPECT_EQ(0, port.StopPending.load());
    EXPECT_EQ(1, port.Terminated.load());
    EXPECT_EQ(0, port.StopReadThread());  // already stopped
    ASSERT_EQ(1u, daemon.RequestCount());

    // It starts again and delivers replies again.
    ASSERT_EQ(1, port.StartReadThread());
    EXPECT_EQ(1, port.SyncModuleData());
    EXPECT_EQ(1, port.StopReadThread());
}

TEST_F(RxThreadTest, StopSendsReportFormatZeroFirstAndGetsItsReply)
{
    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    ASSERT_EQ(1, port.StartReadThread());
    uint32_t raw = REPORT_RAW_LINZ;
    ASSERT_EQ(1, port.SetBranchInfo(&raw));

    ASSERT_EQ(1, port.StopReadThread());
    std::vector<InprocDaemon::Request> requests = daemon.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x06, 0x00, 0x3D, 0x00, 0x00, 0x00, 0x00}), requests[1].raw);
    EXPECT_EQ((std::vector<uint32_t>{REPORT_RAW_LINZ, 0}), daemon.BranchHistory());
    EXPECT_EQ(1, IsFifoEmpty(daemon.Daemon2UserRing()));  // the reply was read
}

TEST_F(RxThreadTest, DrainsPendingDataIn64BytePiecesBackToBack)
{
    LoggingPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    ASSERT_NO_FATAL_FAILURE(InjectFortyPoints());
    std::atomic<int> dispatched{0};
    port.RegisterHookCmd(&dispatched, CountPoint);

    ASSERT_EQ(1, port.StartReadThread());
    ASSERT_TRUE(WaitUntil([&] { return dispatched.load() == 40; }, 5s, 1ms));
    ASSERT_TRUE(WaitUntil([&] { return port.Reads().size() >= 6; }, 5s, 1ms));
    port.StopLogging();
    std::vector<int> reads = port.Reads();
    // One drain: 64, 64, 64, 8, then the read that finds the ring empty.
    ASSERT_GE(reads.size(), 5u);
    EXPECT_EQ((std::vector<int>{64, 64, 64, 8, 0}), std::vector<int>(reads.begin(), reads.begin() + 5));
    for (size_t i = 5; i < reads.size(); ++i)
        EXPECT_EQ(0, reads[i]);
    port.UnRegisterHookCmd(port.m_HookList.next->data);
}

TEST_F(RxThreadTest, StopRequestDuringAPieceEndsAfterThatPiece)
{
    LoggingPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    ASSERT_NO_FATAL_FAILURE(InjectFortyPoints());
    std::atomic<int> dispatched{0};
    CHook* hook = port.RegisterHookCmd(&dispatched, CountPoint);
    port.m_stopOnFirstPiece.store(true);

    ASSERT_EQ(1, port.StartReadThread());
    ASSERT_TRUE(WaitUntil([&] { return port.Terminated.load() == 1; }, 5s, 1ms));
    EXPECT_EQ(0, port.Running.load());
    EXPECT_EQ(0, port.StopPending.load());
    // The piece in hand (12 whole packets of the 64 bytes) was dispatched, and
    // nothing was read after it.
    EXPECT_EQ(12, dispatched.load());
    EXPECT_EQ((std::vector<int>{64}), port.Reads());
    port.UnRegisterHookCmd(hook);
    // The thread ended on its own; the destructor reaps it.
}

// While idle the thread goes on polling, and sleeps its 5 ms before every
// read rather than spinning: however late a loaded machine wakes it, it never
// reads more often than once per 5 ms of the time measured around it.
TEST_F(RxThreadTest, IdleThreadPollsAtItsPace)
{
    LoggingPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(1, port.StartReadThread());
    ASSERT_TRUE(WaitUntil([&] { return port.Reads().size() >= 20; }, 10s));
    port.StopLogging();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const size_t polls = port.Reads().size();
    EXPECT_LE(polls, static_cast<size_t>(elapsed / 5ms) + 1)
        << "in " << std::chrono::duration<double>(elapsed).count() << " s";
}

// A burst far larger than the ring reaches the hooks whole and in order.
TEST_F(RxThreadTest, BurstLargerThanTheRingArrivesInOrder)
{
    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    struct Seen {
        std::mutex lock;
        std::vector<unsigned long> x;
    } seen;
    CHook* hook = port.RegisterHookCmd(&seen, [](void* user, unsigned long, unsigned long lParam) -> int {
        Seen* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> g(s->lock);
        s->x.push_back(lParam >> 16);
        return 0;
    });
    ASSERT_EQ(1, port.StartReadThread());
    const int count = 3000;  // 15000 bytes through a 4096-byte ring
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(5, daemon.InjectPoint(0x81, static_cast<uint16_t>(i), 7));
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> g(seen.lock);
            return seen.x.size() >= static_cast<size_t>(count);
        },
        5s, 1ms));
    port.UnRegisterHookCmd(hook);
    ASSERT_EQ(static_cast<size_t>(count), seen.x.size());
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(static_cast<unsigned long>(i), seen.x[static_cast<size_t>(i)]);
}

// A port whose thread can be held up inside a read (outside the port lock,
// so that requests can still be written).
class StuckPort : public CPort {
public:
    StuckPort(tagShareInfo* u2d, tagShareInfo* d2u) : CPort(u2d, d2u) {}
    ~StuckPort() override { StopReadThread(); }
    int Read(void* data, int count) override
    {
        while (hold.load()) {
            inside.store(true);
            std::this_thread::sleep_for(1ms);
        }
        return CPort::Read(data, count);
    }
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
};

// The stop's own request goes unanswered (13.5 s) while the thread is held
// up, its 9 s wait runs out, and the port stays stopping until the thread
// ends; the destructor then reaps it before detaching.
TEST_F(RxThreadTest, StopWhoseWaitRunsOutLeavesThePortStopping)
{
    StuckPort* port = new StuckPort(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port->Open();
    port->hold.store(true);
    ASSERT_EQ(1, port->StartReadThread());
    ASSERT_TRUE(WaitUntil([&] { return port->inside.load(); }, 5s, 1ms));

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, port->StopReadThread());
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 13.5 + 9.0);
    EXPECT_EQ(1, port->Running.load());
    EXPECT_EQ(1, port->StopPending.load());
    EXPECT_EQ(0, port->Terminated.load());
    EXPECT_EQ(0, port->StartReadThread());
    EXPECT_EQ(3u, daemon.RequestCount());

    // Released, the thread parses what it reads, sees the stop and ends.
    port->hold.store(false);
    ASSERT_TRUE(WaitUntil([&] { return port->Terminated.load() == 1; }, 5s, 1ms));
    EXPECT_EQ(0, port->Running.load());
    EXPECT_EQ(0, port->StopPending.load());
    int u2dID = port->m_User2DaemonShmID;
    delete port;
    EXPECT_EQ(1, AttachCount(u2dID));
    EXPECT_EQ(3u, daemon.RequestCount()) << "a port whose thread has ended sends nothing more";
}

TEST_F(RxThreadTest, NullArgumentEndsTheThreadAtOnce)
{
    EXPECT_EQ(nullptr, PortRxThreadRoutine(nullptr));
}

}  // namespace
