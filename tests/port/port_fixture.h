// Helpers shared by the port tests.
#ifndef TESTS_PORT_PORT_FIXTURE_H
#define TESTS_PORT_PORT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <algorithm>
#include <vector>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "port/port.h"
#include "tests/support/inproc_daemon.h"

// A command packet as the daemon sends it.
inline std::vector<uint8_t> CmdPacket(uint8_t cmd, uint8_t sub, const std::vector<uint8_t>& payload = {})
{
    // Built in one piece: g++ 12 at -O3 warns falsely on appending to a
    // four-byte vector.
    std::vector<uint8_t> out(4 + payload.size());
    out[0] = 0x0A;
    out[1] = static_cast<uint8_t>(2 + payload.size());
    out[2] = cmd;
    out[3] = sub;
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

// A port on the stand-in daemon, open and with its receive thread running.
class RunningPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(daemon.ok());
        port.reset(new CPort(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo()));
        port->Open();
        ASSERT_NE(nullptr, port->m_pUser2DaemonFifo);
        ASSERT_NE(nullptr, port->m_pDaemon2UserFifo);
        ASSERT_EQ(1, port->StartReadThread());
    }
    void TearDown() override { port.reset(); }

    InprocDaemon daemon;
    std::unique_ptr<CPort> port;
};

// Number of attachments of a segment, -1 when it is gone.
inline int AttachCount(int shmID)
{
    struct shmid_ds ds;
    if (shmctl(shmID, IPC_STAT, &ds) != 0)
        return -1;
    return static_cast<int>(ds.shm_nattch);
}

#endif
