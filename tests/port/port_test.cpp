// The port object: constructors, the two segments, Write and Read, and the
// destructor's order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "tests/port/port_fixture.h"

namespace {

tagShareInfo Info(int32_t key, uint32_t size, const char* name)
{
    tagShareInfo info;
    std::memset(&info, 0, sizeof(info));
    info.m_ShmKey = key;
    info.m_ShmSize = size;
    std::strncpy(info.m_NodeName, name, sizeof(info.m_NodeName) - 1);
    return info;
}

void ExpectCommonDefaults(const CPort& p)
{
    EXPECT_EQ(-1, p.m_User2DaemonShmID);
    EXPECT_EQ(-1, p.m_Daemon2UserShmID);
    EXPECT_EQ(nullptr, p.m_pUser2DaemonFifo);
    EXPECT_EQ(nullptr, p.m_pDaemon2UserFifo);
    EXPECT_EQ(-1, p.m_CommHandle);
    EXPECT_EQ(-1, p.m_SpareHandle);
    EXPECT_EQ(nullptr, p.m_HookList.prev);
    EXPECT_EQ(nullptr, p.m_HookList.next);
    EXPECT_EQ(nullptr, p.m_HookList.data);
    EXPECT_EQ(0, p.Running.load());
    EXPECT_EQ(0, p.StopPending.load());
    EXPECT_EQ(1, p.Terminated.load());
    EXPECT_EQ(0, p.m_PointInProgress);
    EXPECT_EQ(0, p.m_CmdInProgress);
    EXPECT_EQ(0, p.m_DisableSessionTimer);
}

TEST(PortTest, ThreeConstructors)
{
    tagShareInfo u2d = Info(0x1234, 4108, "/dev/hidraw2");
    tagShareInfo d2u = Info(0x5678, 2060, "other");
    CPort shared(&u2d, &d2u);
    ExpectCommonDefaults(shared);
    EXPECT_EQ(1, shared.m_FromShareInfo);
    EXPECT_EQ(0, std::memcmp(&u2d, &shared.m_User2DaemonInfo, sizeof(u2d)));
    EXPECT_EQ(0, std::memcmp(&d2u, &shared.m_Daemon2UserInfo, sizeof(d2u)));
    EXPECT_STREQ("/dev/hidraw2", shared.m_PortName);

    CPort named("/dev/ttyS0");
    ExpectCommonDefaults(named);
    EXPECT_EQ(0, named.m_FromShareInfo);
    EXPECT_STREQ("/dev/ttyS0", named.m_PortName);
    EXPECT_EQ(0u, named.m_User2DaemonInfo.m_ShmSize);
    EXPECT_EQ(0, named.m_Daemon2UserInfo.m_ShmKey);

    CPort plain;
    ExpectCommonDefaults(plain);
    EXPECT_EQ(0, plain.m_FromShareInfo);
    EXPECT_STREQ("", plain.m_PortName);
}

TEST(PortTest, NamesAreCutTo63Characters)
{
    std::string exact(63, 'a');
    std::string longer(100, 'b');
    CPort byName(exact.c_str());
    EXPECT_EQ(exact, byName.m_PortName);
    CPort cut(longer.c_str());
    EXPECT_EQ(std::string(63, 'b'), cut.m_PortName);
    cut.SetPortName("/dev/ttyUSB0");
    EXPECT_STREQ("/dev/ttyUSB0", cut.m_PortName);
    cut.SetPortName(longer.c_str());
    EXPECT_EQ(std::string(63, 'b'), cut.m_PortName);

    // A share record whose name fills all 64 bytes.
    tagShareInfo u2d = Info(1, 0, "");
    std::memset(u2d.m_NodeName, 'c', sizeof(u2d.m_NodeName));
    tagShareInfo d2u = Info(2, 0, "");
    CPort shared(&u2d, &d2u);
    EXPECT_EQ(std::string(63, 'c'), shared.m_PortName);
}

TEST(PortTest, PortWithoutDescriptionsMovesNothing)
{
    tagShareInfo u2d = Info(0x1234, 0, "/dev/hidraw0");
    tagShareInfo d2u = Info(0x5678, 0, "");
    CPort* port = new CPort(&u2d, &d2u);
    port->Open();
    EXPECT_EQ(nullptr, port->m_pUser2DaemonFifo);
    EXPECT_EQ(nullptr, port->m_pDaemon2UserFifo);
    EXPECT_EQ(-1, port->m_User2DaemonShmID);
    EXPECT_EQ(-1, shmget(0x1234, 0, 0));  // nothing created
    char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, port->Write(buf, 4));
    EXPECT_EQ(0, port->Read(buf, 4));
    delete port;  // sends nothing, waits for nothing

    CPort named("x");
    named.Open();
    EXPECT_EQ(0, named.Write(buf, 4));
    EXPECT_EQ(0, named.Read(buf, 4));
}

TEST(PortTest, OpenCreatesMissingSegmentsZeroFilledAndInert)
{
    tagShareInfo u2d = Info(0x7001, 4108, "/dev/hidraw0");
    tagShareInfo d2u = Info(0x7002, 4108, "");
    CPort port(&u2d, &d2u);
    port.Open();
    ASSERT_NE(nullptr, port.m_pUser2DaemonFifo);
    ASSERT_NE(nullptr, port.m_pDaemon2UserFifo);
    for (int32_t key : {0x7001, 0x7002}) {
        int id = shmget(key, 0, 0);
        ASSERT_NE(-1, id);
        struct shmid_ds ds;
        ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
        EXPECT_EQ(4108u, ds.shm_segsz);
        EXPECT_EQ(0666, ds.shm_perm.mode & 0777);
    }
    EXPECT_EQ(0, port.m_pUser2DaemonFifo->m_Capacity);
    char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, port.Write(buf, 8));
    EXPECT_EQ(0, port.Read(buf, 8));
    EXPECT_EQ(0, port.m_pUser2DaemonFifo->m_WriteIndex);
    EXPECT_EQ(0, port.m_pUser2DaemonFifo->m_Data[0]);
    int u2dID = port.m_User2DaemonShmID, d2uID = port.m_Daemon2UserShmID;
    port.Close();
    shmctl(u2dID, IPC_RMID, nullptr);
    shmctl(d2uID, IPC_RMID, nullptr);
}

TEST(PortTest, KeyZeroGivesAPrivateInertSegment)
{
    tagShareInfo u2d = Info(0, 4108, "/dev/hidraw0");
    tagShareInfo d2u = Info(0, 4108, "");
    CPort port(&u2d, &d2u);
    port.Open();
    ASSERT_NE(nullptr, port.m_pUser2DaemonFifo);
    EXPECT_NE(port.m_User2DaemonShmID, port.m_Daemon2UserShmID);
    char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, port.Write(buf, 4));
    int ids[2] = {port.m_User2DaemonShmID, port.m_Daemon2UserShmID};
    port.Close();
    for (int id : ids)
        shmctl(id, IPC_RMID, nullptr);
}

TEST(PortTest, OpenDiscardsAtMost512PendingBytes)
{
    InprocDaemon::Config config;
    config.startThread = false;
    InprocDaemon daemon(config);
    ASSERT_TRUE(daemon.ok());
    std::vector<uint8_t> pending(600);
    for (size_t i = 0; i < pending.size(); ++i)
        pending[i] = static_cast<uint8_t>(i % 256);
    ASSERT_EQ(600, daemon.InjectBytes(pending.data(), pending.size()));

    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    uint8_t got[128];
    int n = port.Read(got, 128);
    ASSERT_EQ(88, n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(pending[static_cast<size_t>(512 + i)], got[i]) << i;

    // Close, then Open attaches the same segments again and purges again.
    int u2dID = port.m_User2DaemonShmID;
    port.Close();
    port.Close();
    EXPECT_EQ(nullptr, port.m_pUser2DaemonFifo);
    EXPECT_EQ(nullptr, port.m_pDaemon2UserFifo);
    EXPECT_EQ(u2dID, port.m_User2DaemonShmID);
    ASSERT_EQ(100, daemon.InjectBytes(pending.data(), 100));
    port.Open();
    ASSERT_NE(nullptr, port.m_pDaemon2UserFifo);
    EXPECT_EQ(u2dID, port.m_User2DaemonShmID);
    EXPECT_EQ(0, port.Read(got, 128));

    // A second Open while still attached leaves the ring and what is pending
    // in it alone: the receive thread may already be reading it.
    tagPortFIFO* attached = port.m_pDaemon2UserFifo;
    ASSERT_EQ(30, daemon.InjectBytes(pending.data(), 30));
    port.Open();
    EXPECT_EQ(attached, port.m_pDaemon2UserFifo);
    EXPECT_EQ(2, AttachCount(port.m_Daemon2UserShmID)) << "the port's attachment and the stand-in's";
    ASSERT_EQ(30, port.Read(got, 128));
    EXPECT_EQ(0, std::memcmp(pending.data(), got, 30));
}

// A request goes into the ring whole or not at all: the daemon reads bytes as
// they come, and a cut request would take the next one's bytes as its rest.
TEST(PortTest, WriteQueuesAWholeRequestOrNothingAndReadTakesWhatIsThere)
{
    InprocDaemon::Config config;
    config.segmentSize = 12 + 64;  // holds 63 bytes
    config.startThread = false;
    InprocDaemon daemon(config);
    ASSERT_TRUE(daemon.ok());
    CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port.Open();
    tagPortFIFO* ring = daemon.User2DaemonRing();

    uint8_t request[120];
    for (int i = 0; i < 120; ++i)
        request[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(13, port.Write(request, 13));
    // 50 bytes are free: what does not fit whole is not written at all.
    EXPECT_EQ(0, port.Write(request, 120));
    EXPECT_EQ(0, port.Write(request, 51));
    EXPECT_EQ(13, ring->m_WriteIndex);
    EXPECT_EQ(50, port.Write(request + 70, 50));  // exactly the room left
    EXPECT_EQ(0, port.Write(request, 1));
    EXPECT_EQ(0, port.Write(request, 0));
    EXPECT_EQ(0, port.Write(request, -4));
    char out[64];
    ASSERT_EQ(63, ReadFifoBuffer(ring, out, 64));
    EXPECT_EQ(0, std::memcmp(request, out, 13));
    EXPECT_EQ(0, std::memcmp(request + 70, out + 13, 50));

    // Empty again, with its indices near the end: a request longer than the
    // ring holds never goes in; one that fills it wraps whole.
    EXPECT_EQ(0, port.Write(request, 64));
    EXPECT_EQ(63, ring->m_WriteIndex);
    ASSERT_EQ(63, port.Write(request + 1, 63));
    ASSERT_EQ(63, ReadFifoBuffer(ring, out, 64));
    EXPECT_EQ(0, std::memcmp(request + 1, out, 63));

    uint8_t reply[] = {0x0A, 0x02, 0x00, 0x36};
    ASSERT_EQ(4, daemon.InjectBytes(reply, 4));
    uint8_t in[64];
    ASSERT_EQ(4, port.Read(in, 64));
    EXPECT_EQ(0, std::memcmp(reply, in, 4));
    EXPECT_EQ(0, port.Read(in, 64));
}

// The ring header is the daemon's: a capacity the segment cannot hold makes
// the ring inert, and a segment too small for a header is not used at all.
TEST(PortTest, RingHeaderIsCheckedAgainstTheRealSegment)
{
    InprocDaemon::Config config;
    config.segmentSize = 12 + 64;
    config.startThread = false;
    InprocDaemon daemon(config);
    ASSERT_TRUE(daemon.ok());
    daemon.User2DaemonRing()->m_Capacity = 65;
    daemon.Daemon2UserRing()->m_Capacity = 100000;
    daemon.Daemon2UserRing()->m_WriteIndex = 5000;

    // A record that claims less than the segment holds still gets the real size.
    tagShareInfo u2d = *daemon.User2DaemonInfo();
    u2d.m_ShmSize = 40;
    CPort port(&u2d, daemon.Daemon2UserInfo());
    port.Open();
    ASSERT_NE(nullptr, port.m_pUser2DaemonFifo);
    ASSERT_NE(nullptr, port.m_pDaemon2UserFifo);
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, port.Write(bytes, 8));
    EXPECT_EQ(0, port.Read(bytes, 8));
    EXPECT_EQ(0, port.m_pDaemon2UserFifo->m_ReadIndex);

    daemon.User2DaemonRing()->m_Capacity = 64;  // now within the segment
    EXPECT_EQ(8, port.Write(bytes, 8));

    int tiny = shmget(0x7100, 8, IPC_CREAT | 0666);
    ASSERT_NE(-1, tiny);
    tagShareInfo small = u2d;
    small.m_ShmKey = 0x7100;
    small.m_ShmSize = 8;
    CPort tinyPort(&small, &small);
    tinyPort.Open();
    EXPECT_EQ(nullptr, tinyPort.m_pUser2DaemonFifo);
    EXPECT_EQ(nullptr, tinyPort.m_pDaemon2UserFifo);
    shmctl(tiny, IPC_RMID, nullptr);
}

// Deleting a running port: SetBranchInfo 0 is sent and answered while the
// thread still runs; only then does the thread end and the segments go.
TEST(PortTest, DestructorStopsTheThreadFirstAndDetachesLast)
{
    InprocDaemon daemon;
    ASSERT_TRUE(daemon.ok());
    CPort* port = new CPort(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
    port->Open();
    ASSERT_EQ(1, port->StartReadThread());
    int u2dID = port->m_User2DaemonShmID, d2uID = port->m_Daemon2UserShmID;
    EXPECT_EQ(2, AttachCount(u2dID));
    EXPECT_EQ(2, AttachCount(d2uID));

    delete port;

    std::vector<InprocDaemon::Request> requests = daemon.Requests();
    ASSERT_EQ(1u, requests.size()) << "the stop's SetBranchInfo was answered at its first try";
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x06, 0x00, 0x3D, 0, 0, 0, 0}), requests[0].raw);
    EXPECT_EQ((std::vector<uint32_t>{0}), daemon.BranchHistory());
    // The reply was taken by the thread before it ended.
    EXPECT_EQ(1, IsFifoEmpty(daemon.Daemon2UserRing()));
    EXPECT_EQ(1, AttachCount(u2dID));
    EXPECT_EQ(1, AttachCount(d2uID));
}

}  // namespace
