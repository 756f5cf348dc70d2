// The EEPROM update's link over a real port: what the port saw of an EEPROM
// request's tries becomes what the update may still hear of it. A request
// none of whose tries reached the daemon can never be answered; one that
// reached it and went unanswered may be, later; one answered while more than
// one of its tries had reached it still owes the others' answers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "calib/port_update_link.h"
#include "tests/support/inproc_daemon.h"
#include "tests/support/write_log_port.h"

namespace {

InprocDaemon::Config SmallRing(bool reading)
{
    InprocDaemon::Config config;
    config.segmentSize = 12 + 36;  // holds 35 bytes: one EEPROM write (32) and 3 more
    config.startThread = reading;
    return config;
}

// The stand-in daemon, a port on it that logs its writes, and the link.
class LinkRig {
public:
    explicit LinkRig(const InprocDaemon::Config& config = InprocDaemon::Config())
        : m_Daemon(config), m_Port(m_Daemon.User2DaemonInfo(), m_Daemon.Daemon2UserInfo()),
          m_Link(&m_Port, m_Cancel)
    {
    }
    // Set up, with what the test does right after each write of the port.
    bool Open(WriteLogPort::AfterWriteFn afterWrite = nullptr)
    {
        if (!m_Daemon.ok())
            return false;
        if (afterWrite)
            m_Port.AfterWrite(std::move(afterWrite));
        m_Port.Open();
        return m_Port.StartReadThread() == 1;
    }
    // How many bytes each of the port's writes put into the ring.
    std::vector<int> Written() const
    {
        std::vector<int> written;
        for (const WriteLogPort::Entry& e : m_Port.Writes())
            written.push_back(e.m_Written);
        return written;
    }

    InprocDaemon m_Daemon;
    WriteLogPort m_Port;
    std::atomic<int> m_Cancel{0};
    CPortUpdateLink m_Link;
};

TEST(PortUpdateLink, ReadAnsweredAtItsFirstTryOwesNothing)
{
    LinkRig rig;
    ASSERT_TRUE(rig.Open());
    rig.m_Daemon.SetEeprom(5, 0x1234);
    uint16_t value = 0;
    EXPECT_EQ(EEPROM_REQUEST_ANSWERED, rig.m_Link.ReadWord(5, &value));
    EXPECT_EQ(0x1234, value);
    EXPECT_EQ(std::vector<int>{4}, rig.Written());
}

// The stand-in holds the first try until the second is written: the answer
// to one of them ends the request, and the other's is still to come.
TEST(PortUpdateLink, WriteAnsweredWhileItsSecondTryWaitsOwesAnAnswer)
{
    LinkRig rig;
    rig.m_Daemon.PauseAt(0x42);
    ASSERT_TRUE(rig.Open([&](size_t index, const WriteLogPort::Entry&) {
        if (index == 1)
            rig.m_Daemon.Resume();
    }));
    EXPECT_EQ(EEPROM_REQUEST_ANSWERED_OWING, rig.m_Link.WriteWord(3, 0x0BEE));
    EXPECT_EQ((std::vector<int>{32, 32}), rig.Written());
    EXPECT_EQ(0x0BEE, rig.m_Daemon.Eeprom(3));
}

// Only the first try went into the ring; the later ones found no room, and
// the answer to the first ends the request: nothing else is owed.
TEST(PortUpdateLink, WriteWhoseLaterTriesFoundNoRoomOwesNothing)
{
    LinkRig rig(SmallRing(false));
    ASSERT_TRUE(rig.Open([&](size_t index, const WriteLogPort::Entry&) {
        if (index == 2)
            rig.m_Daemon.Start();
    }));
    EXPECT_EQ(EEPROM_REQUEST_ANSWERED, rig.m_Link.WriteWord(3, 0x0BEE));
    EXPECT_EQ((std::vector<int>{32, 0, 0}), rig.Written());
}

// A daemon that takes the tries and answers none of them may answer later.
TEST(PortUpdateLink, ReadUnansweredAfterReachingTheDaemonMayStillBeAnswered)
{
    LinkRig rig;
    ASSERT_TRUE(rig.Open());
    rig.m_Daemon.SetMode(InprocDaemon::Silent);
    uint16_t value = 0x5A5A;
    EXPECT_EQ(EEPROM_REQUEST_UNANSWERED, rig.m_Link.ReadWord(5, &value));
    EXPECT_EQ(0x5A5A, value) << "an unanswered read filled the word";
    EXPECT_EQ((std::vector<int>{4, 4, 4}), rig.Written());
    rig.m_Daemon.SetMode(InprocDaemon::Answer);  // the port's goodbye is answered
}

// After an answered request the daemon stops reading and its ring fills: no
// try of the write goes in, so no answer to it can ever come, whatever the
// request before it saw.
TEST(PortUpdateLink, WriteNoneOfWhoseTriesWentInCanNeverBeAnswered)
{
    LinkRig rig(SmallRing(true));
    ASSERT_TRUE(rig.Open());
    uint16_t value = 0;
    ASSERT_EQ(EEPROM_REQUEST_ANSWERED, rig.m_Link.ReadWord(5, &value));
    rig.m_Daemon.Stop();
    unsigned char filler[20] = {};
    ASSERT_EQ(20, rig.m_Port.Write(filler, sizeof filler));
    EXPECT_EQ(EEPROM_REQUEST_NOT_SENT, rig.m_Link.WriteWord(3, 0x0BEE));
    EXPECT_EQ((std::vector<int>{4, 20, 0, 0, 0}), rig.Written());
}

}  // namespace
