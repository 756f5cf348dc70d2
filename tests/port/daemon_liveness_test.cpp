// The daemon's liveness: the verdict after an unanswered request, the hint
// that the screens read from the segments, and the check that answers it,
// against the in-process stand-in leaving its segments and another process
// attaching and detaching them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/inproc_daemon.h"
#include "tests/support/wait_until.h"
#include "tests/support/write_log_port.h"

namespace {

using namespace std::chrono_literals;

unsigned char kSync[4] = {0x0A, 0x02, 0x00, 0x43};  // awaits 00 / 3B
const int kTicks = 10;                              // 0.3 s a try
const int kSyncAllTries = REQUEST_TRIES * static_cast<int>(sizeof kSync);  // all of a Sync's tries queue

int Sync(CPort& port, int ticks = kTicks)
{
    return port.GetHardwareInfo(kSync, 4, 0x00, 0x3B, nullptr, GenericSetCallback, ticks);
}

// Another process that attaches both FIFO segments and holds them until it
// is ended; the kernel then detaches them in its name.
class OtherAttacher {
public:
    void Attach(int user2DaemonID, int daemon2UserID)
    {
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t parent = getpid();
        m_Pid = fork();
        ASSERT_NE(-1, m_Pid);
        if (m_Pid == 0) {
            // System calls only: the parent has threads.
            GoWithParent(parent, SIGKILL);
            const char ok = shmat(user2DaemonID, nullptr, SHM_RDONLY) != reinterpret_cast<void*>(-1) &&
                            shmat(daemon2UserID, nullptr, SHM_RDONLY) != reinterpret_cast<void*>(-1);
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char ok = 0;
        const bool told = read(ready[0], &ok, 1) == 1;
        close(ready[0]);
        ASSERT_TRUE(told && ok) << "the other process did not attach";
    }
    // Once this returns the kernel has taken its attachments down.
    void End()
    {
        if (m_Pid > 0)
            EndChild(m_Pid, SIGKILL, 0ms);
        m_Pid = -1;
    }
    ~OtherAttacher() { End(); }

private:
    pid_t m_Pid = -1;
};

// Runs an action on the requesting thread between the first and the second
// try of the requests made while it lives, once.
class BetweenTries {
public:
    explicit BetweenTries(std::function<void()> action)
    {
        s_Action = std::move(action);
        SetRequestBetweenTriesHook([](std::atomic<unsigned short>*) {
            std::function<void()> action = std::move(s_Action);
            s_Action = nullptr;
            if (action)
                action();
        });
    }
    ~BetweenTries()
    {
        SetRequestBetweenTriesHook(nullptr);
        s_Action = nullptr;
    }

private:
    static inline std::function<void()> s_Action;
};

// The stand-in, another process and a port that logs its writes.
struct Rig {
    explicit Rig(bool reading = true)
    {
        InprocDaemon::Config config;
        config.startThread = reading;
        daemon.reset(new InprocDaemon(config));
        port.reset(new WriteLogPort(daemon->User2DaemonInfo(), daemon->Daemon2UserInfo()));
        port->AfterWrite([this](size_t, const WriteLogPort::Entry&) {
            if (afterWrite)
                afterWrite();
        });
        port->Open();
    }
    ~Rig()
    {
        // The port's goodbye is answered at once, or not sent at all: a
        // daemon that left is found gone first by a request without ticks.
        daemon->SetMode(InprocDaemon::Answer);
        if (daemon->User2DaemonRing() == nullptr)
            Sync(*port, 0);
        port.reset();
    }
    void OtherAttaches() { other.Attach(port->m_User2DaemonShmID, port->m_Daemon2UserShmID); }
    int RingCapacity() const { return daemon->User2DaemonRing()->m_Capacity; }
    // Bytes that the port queues in the tool-to-daemon ring as it queues a
    // request's, zeros that the stand-in skips as it skips the padding
    // between packets.
    void Queue(int count)
    {
        std::vector<unsigned char> zeros(static_cast<size_t>(count), 0);
        port->AcquireLock();
        const int written = port->Write(zeros.data(), count);
        port->ReleaseLock();
        ASSERT_EQ(count, written) << "no room for what was to be queued before the request";
    }

    std::unique_ptr<InprocDaemon> daemon;
    std::unique_ptr<WriteLogPort> port;
    OtherAttacher other;
    // Right after each write of the port, on the requesting thread and under
    // the port lock (the requesting thread's alone).
    std::function<void()> afterWrite;
};

// A request that the daemon has taken and holds, and what happens meanwhile
// (between its first and second try, once the daemon has taken it). The
// daemon's own attachment gone, or its segments marked for removal, makes
// it gone as soon as that request's tries are over: the next request sends
// nothing. A slow daemon, one whose controller does not answer, and one
// whose segments another process attaches and detaches are served on. A
// daemon that stalls takes nothing and is gone until it reads again.
//
// A daemon that takes a whole lap of the ring leaves its read index where it
// stood: what the tool queued before the request and the request's tries
// came to the ring's capacity or more, and it took bytes. Up to one byte
// short of the capacity, nothing was taken: the ring keeps one byte free, so
// that much stays queued in it.
TEST(DaemonLiveness, VerdictOnARequestTheDaemonHeld)
{
    enum Then { ServedOn, NothingSent, ServedOnceReadingAgain };
    struct Case {
        const char* what;
        bool reading;
        InprocDaemon::Mode mode;
        int delayMs;
        std::function<void(Rig&)> before;     // before the request
        std::function<void(Rig&)> meanwhile;  // once the daemon has taken it
        int answered;
        int gone;
        Then then;
    };
    const Case cases[] = {
        {"slow, answers within the tries", true, InprocDaemon::Late, 400, nullptr, nullptr, 1, 0, ServedOn},
        {"slow, answers after the tries", true, InprocDaemon::Late, 1500, nullptr, nullptr, 0, 0, ServedOn},
        {"takes it, its controller never answers", true, InprocDaemon::Silent, 0, nullptr, nullptr, 0, 0, ServedOn},
        {"another process attaches and detaches", true, InprocDaemon::Silent, 0, [](Rig& r) { r.OtherAttaches(); },
         [](Rig& r) { r.other.End(); }, 0, 0, ServedOn},
        {"dies holding it", true, InprocDaemon::Silent, 0, nullptr, [](Rig& r) { r.daemon->Detach(); }, 0, 1,
         NothingSent},
        {"dies holding it while another process stays attached", true, InprocDaemon::Silent, 0,
         [](Rig& r) { r.OtherAttaches(); }, [](Rig& r) { r.daemon->Detach(); }, 0, 1, NothingSent},
        {"ends holding it: its segments marked for removal", true, InprocDaemon::Silent, 0, nullptr,
         [](Rig& r) { r.daemon->MarkForRemoval(); }, 0, 1, NothingSent},
        {"stalls: takes nothing", false, InprocDaemon::Answer, 0, nullptr, nullptr, 0, 1, ServedOnceReadingAgain},
        {"stalls, then takes what was queued and every try: a whole lap to the byte", true, InprocDaemon::Silent, 0,
         [](Rig& r) {
             r.daemon->Stop();
             ASSERT_NO_FATAL_FAILURE(r.Queue(r.RingCapacity() - kSyncAllTries));
             r.afterWrite = [&r] {
                 r.daemon->Start();
                 ASSERT_TRUE(WaitUntil([&] { return IsFifoEmpty(r.daemon->User2DaemonRing()) == 1; }, 10s))
                     << "the daemon did not take what was queued";
             };
         },
         nullptr, 0, 0, ServedOn},
        {"stalls: takes nothing, its tries fill the ring to the last free byte", false, InprocDaemon::Answer, 0,
         [](Rig& r) { r.Queue(r.RingCapacity() - 1 - kSyncAllTries); }, nullptr, 0, 1, ServedOnceReadingAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.reading);
        ASSERT_TRUE(rig.daemon->ok());
        ASSERT_EQ(1, rig.port->StartReadThread());
        if (c.reading) {
            ASSERT_EQ(1, Sync(*rig.port)) << "not served to begin with";
        }
        if (c.before) {
            ASSERT_NO_FATAL_FAILURE(c.before(rig));
        }
        const size_t taken = rig.daemon->RequestCount();
        rig.daemon->SetMode(c.mode, c.delayMs);
        {
            BetweenTries hook([&] {
                if (!c.meanwhile)
                    return;
                ASSERT_TRUE(rig.daemon->WaitForRequests(taken + 1, 10000)) << "the daemon did not take it";
                c.meanwhile(rig);
            });
            EXPECT_EQ(c.answered, Sync(*rig.port));
        }
        EXPECT_EQ(c.gone, rig.port->DaemonGone());

        rig.daemon->SetMode(InprocDaemon::Answer);
        const size_t written = rig.port->Writes().size();
        switch (c.then) {
        case ServedOn:
            EXPECT_EQ(1, Sync(*rig.port, REQUEST_TICKS));
            break;
        case NothingSent: {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(0, Sync(*rig.port, REQUEST_TICKS));
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a tick was waited";
            EXPECT_EQ(written, rig.port->Writes().size()) << "a request was written";
            break;
        }
        case ServedOnceReadingAgain:
            EXPECT_EQ(0, Sync(*rig.port, REQUEST_TICKS));
            EXPECT_EQ(written, rig.port->Writes().size()) << "a request was written";
            rig.daemon->Start();
            ASSERT_TRUE(WaitUntil([&] { return IsFifoEmpty(rig.daemon->User2DaemonRing()) == 1; }, 10s));
            EXPECT_EQ(1, Sync(*rig.port, REQUEST_TICKS));
            break;
        }
        EXPECT_EQ(c.then == NothingSent ? 1 : 0, rig.port->DaemonGone());
    }
}

// The hint that the screens read while no request is under way: the
// segments compared with how they stood when the last request that showed
// the daemon there began. Every change that may be the daemon leaving sets
// it; so does another process's detach, which only a request can tell from
// the daemon's. A request that shows the daemon there takes the segments as
// they were when it began: a detach while it waited still shows after it.
TEST(DaemonLiveness, HintFromTheSegmentsSinceTheLastRequestThatShowedTheDaemon)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> before;     // before the answered request (none: no request)
        std::function<void(Rig&)> meanwhile;  // between its tries (its first is not answered)
        std::function<void(Rig&)> after;      // before the look
        int hint;
    };
    const auto nothing = [](Rig&) {};
    const auto otherAttaches = [](Rig& r) { r.OtherAttaches(); };
    const auto otherEnds = [](Rig& r) { r.other.End(); };
    const auto daemonDetaches = [](Rig& r) { r.daemon->Detach(); };
    const Case cases[] = {
        {"no request has shown the daemon yet", nullptr, nullptr, daemonDetaches, 0},
        {"nothing changed", nothing, nullptr, nothing, 0},
        {"another process attached", nothing, nullptr, otherAttaches, 0},
        {"another process detached", otherAttaches, nullptr, otherEnds, 1},
        {"another process detached, then a request showed the daemon",
         [](Rig& r) {
             r.OtherAttaches();
             ASSERT_EQ(1, Sync(*r.port));
             r.other.End();
         },
         nullptr, nothing, 0},
        {"the daemon detached", nothing, nullptr, daemonDetaches, 1},
        {"the segments marked for removal, attachments kept", nothing, nullptr,
         [](Rig& r) { r.daemon->MarkForRemoval(); }, 1},
        {"another process detached while the request waited", otherAttaches, otherEnds, nothing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_TRUE(rig.daemon->ok());
        ASSERT_EQ(1, rig.port->StartReadThread());
        if (c.before) {
            ASSERT_NO_FATAL_FAILURE(c.before(rig));
            BetweenTries hook([&] {
                if (c.meanwhile)
                    c.meanwhile(rig);
            });
            if (c.meanwhile)
                rig.daemon->IgnoreNext(1);
            ASSERT_EQ(1, Sync(*rig.port));
        }
        ASSERT_NO_FATAL_FAILURE(c.after(rig));
        EXPECT_EQ(c.hint, rig.port->Liveness().MayHaveLeft());
        EXPECT_EQ(0, rig.port->DaemonGone()) << "a hint is no verdict";
    }
}

// The check that answers the hint: one request that changes nothing in the
// controller (the report format is read), with a request's verdict. Once the
// daemon is gone it sends nothing.
TEST(DaemonLiveness, CheckReadsTheReportFormatAndSendsNothingOnceGone)
{
    Rig rig;
    ASSERT_TRUE(rig.daemon->ok());
    ASSERT_EQ(1, rig.port->StartReadThread());
    EXPECT_EQ(1, rig.port->Liveness().Check());
    const std::vector<InprocDaemon::Request> requests = rig.daemon->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(0x00, requests[0].cmd);
    EXPECT_EQ(0x3C, requests[0].sub);

    rig.daemon->Detach();
    EXPECT_EQ(0, Sync(*rig.port));
    ASSERT_EQ(1, rig.port->DaemonGone());
    const size_t written = rig.port->Writes().size();
    EXPECT_EQ(0, rig.port->Liveness().Check());
    EXPECT_EQ(written, rig.port->Writes().size());
}

}  // namespace
