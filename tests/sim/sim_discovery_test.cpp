// The device table and the rings that the simulator publishes, as the tool's
// discovery reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "port/port.h"
#include "tests/support/sim_process.h"

namespace {

// One start of the simulator with args, and what discovery must report for it; when found is 0,
// name, keys and sizes go unchecked.
struct LayoutCase {
    const char* what;
    std::vector<std::string> args;
    int count;            // GetNumsOfDevices
    int slot;             // the slot to look at
    int found;            // GetDevice(slot) with a 64-byte name buffer
    const char* name;
    int32_t u2dKey, d2uKey;
    uint32_t u2dSize, d2uSize;
};

TEST(SimDiscovery, EachSlotLayoutAsTheToolSeesIt)
{
    // Slot 0 defaults to keys 20100105/20100106 and slot 1 to the next pair, with 4108-byte rings.
    // Each defect leaves the count at 1 but makes GetDevice refuse the slot. A count of 3 is
    // reported as 3 even with one slot filled.
    const LayoutCase cases[] = {
        {"one device", {}, 1, 0, 1, "/dev/ttyS0", 20100105, 20100106, 4108, 4108},
        {"no device", {"--devices", "0"}, 0, 0, 0, nullptr, 0, 0, 0, 0},
        {"two devices, the second", {"--devices", "2", "--node2", "/dev/ttyS4"}, 2, 1, 1, "/dev/ttyS4", 20100107,
         20100108, 4108, 4108},
        {"hidraw node, own keys and sizes",
         {"--node", "/dev/hidraw0", "--keys", "0x1000,0x1001", "--sizes", "140,2060"}, 1, 0, 1, "/dev/hidraw0",
         0x1000, 0x1001, 140, 2060},
        {"tool-to-daemon key 0", {"--slot0-defect", "u2d-key-zero"}, 1, 0, 0, nullptr, 0, 0, 0, 0},
        {"daemon-to-tool key 0", {"--slot0-defect", "d2u-key-zero"}, 1, 0, 0, nullptr, 0, 0, 0, 0},
        {"64-character name", {"--slot0-defect", "long-name"}, 1, 0, 0, nullptr, 0, 0, 0, 0},
        {"count 3 with one slot in use", {"--count", "3"}, 3, 0, 1, "/dev/ttyS0", 20100105, 20100106, 4108, 4108},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim;
        ASSERT_TRUE(sim.Start(c.args)) << sim.Stderr();
        // The tool attaches the table once per process; hand it each new
        // simulator's table as if it had just looked it up.
        int id = shmget(DVTABLE_KEY, DVTABLE_SIZE, 0);
        ASSERT_NE(id, -1);
        void* table = shmat(id, nullptr, SHM_RDONLY);
        ASSERT_NE(table, reinterpret_cast<void*>(-1));
        // The port reads these globals, so pointing them at this table stands in for its own
        // lookup.
        g_SharedID = id;
        g_pDVTable = static_cast<tagDVTable*>(table);

        EXPECT_EQ(CPort::GetNumsOfDevices(), c.count);
        // A 64-byte buffer: the 64-character name leaves no room for its NUL, and that slot is not
        // found.
        char name[64] = {};
        tagShareInfo u2d, d2u;
        std::memset(&u2d, 0, sizeof u2d);
        std::memset(&d2u, 0, sizeof d2u);
        EXPECT_EQ(CPort::GetDevice(c.slot, name, sizeof name, &u2d, &d2u), c.found);
        if (c.found) {
            EXPECT_STREQ(name, c.name);
            EXPECT_EQ(u2d.m_ShmKey, c.u2dKey);
            EXPECT_EQ(d2u.m_ShmKey, c.d2uKey);
            EXPECT_EQ(u2d.m_ShmSize, c.u2dSize);
            EXPECT_EQ(d2u.m_ShmSize, c.d2uSize);
            // Each ring: both indices 0, a capacity that fills its segment.
            for (const tagShareInfo* info : {&u2d, &d2u}) {
                // Size 0 looks up the segment as it already is, whatever its size.
                int fifoId = shmget(info->m_ShmKey, 0, 0);
                ASSERT_NE(fifoId, -1);
                shmid_ds ds;
                ASSERT_EQ(shmctl(fifoId, IPC_STAT, &ds), 0);
                EXPECT_EQ(ds.shm_segsz, info->m_ShmSize);
                auto* ring = static_cast<tagPortFIFO*>(shmat(fifoId, nullptr, SHM_RDONLY));
                ASSERT_NE(ring, reinterpret_cast<tagPortFIFO*>(-1));
                EXPECT_EQ(ring->m_ReadIndex, 0);
                EXPECT_EQ(ring->m_WriteIndex, 0);
                // The capacity is the segment size less the 12-byte ring header: 4108 gives 4096,
                // and 140 gives 128.
                EXPECT_EQ(ring->m_Capacity, static_cast<int32_t>(info->m_ShmSize) - 12);
                shmdt(ring);
            }
        }
        // Detaches and clears the globals, so no later case or test reads the table of a stopped
        // simulator.
        shmdt(table);
        g_pDVTable = nullptr;
        g_SharedID = -1;
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST(SimDiscovery, DefectiveSlotKeepsItsOtherFields)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--slot0-defect", "long-name"})) << sim.Stderr();
    // Here InitGlobalTable attaches the table itself, reading the raw slot rather than going
    // through GetDevice.
    ASSERT_EQ(InitGlobalTable(), 1);
    const tagShareInfo& u2d = g_pDVTable->m_User2Daemon[0];
    // No NUL in all 64 bytes; the keys that follow are still the defaults.
    EXPECT_EQ(std::memchr(u2d.m_NodeName, '\0', 64), nullptr);  // 64 characters, no NUL
    EXPECT_EQ(u2d.m_ShmKey, 20100105);
    EXPECT_EQ(g_pDVTable->m_Daemon2User[0].m_ShmKey, 20100106);
}

TEST(SimDiscovery, VersionAsConfigured)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--version", "2.5"})) << sim.Stderr();
    // Both fields start at -1, so the checks show that each was written.
    tagversion v = {-1, -1};
    ASSERT_EQ(CPort::GetVetsion(&v), 1);
    EXPECT_EQ(v.m_Major, 2);
    EXPECT_EQ(v.m_Minor, 5);
}

}  // namespace
