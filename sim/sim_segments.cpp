#include "sim/sim_segments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace {

std::string KeyText(int32_t key)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d (0x%08X)", key, static_cast<uint32_t>(key));
    return text;
}

// A segment that the simulator creates, and what it is to the user.
struct NeededSegment {
    int32_t m_Key;
    std::string m_What;
};

std::vector<NeededSegment> NeededSegments(const SimOptions& options)
{
    std::vector<NeededSegment> needed = {{DVTABLE_KEY, "the device table"}};
    for (int i = 0; i < options.m_DeviceCount; ++i) {
        const SimDeviceOptions& d = options.m_Device[i];
        const std::string device = " of device " + std::to_string(i + 1);
        needed.push_back({d.m_User2DaemonKey, "the tool-to-daemon FIFO segment" + device});
        needed.push_back({d.m_Daemon2UserKey, "the daemon-to-tool FIFO segment" + device});
    }
    return needed;
}

// Whether a segment with this key exists (one this user may not attach too).
bool SegmentExists(int32_t key)
{
    return shmget(key, 0, 0) != -1 || errno != ENOENT;
}

// The refusal when a segment that the simulator would create exists already.
// A daemon killed with SIGKILL leaves its table and every FIFO segment, so the
// refusal names each one that is in the way, with the command that removes
// them all: one round of removal clears the way. Nothing is removed here:
// another daemon, or a tool, may be using them. inUse: the key whose creation
// failed, named even should it have gone meanwhile.
std::string InTheWay(const SimOptions& options, int32_t inUse)
{
    std::vector<NeededSegment> found;
    for (const NeededSegment& s : NeededSegments(options))
        if (s.m_Key == inUse || SegmentExists(s.m_Key))
            found.push_back(s);
    std::string list, command = "ipcrm";
    for (size_t i = 0; i < found.size(); ++i) {
        if (i > 0)
            list += i + 1 == found.size() ? " and " : ", ";
        char key[48];
        std::snprintf(key, sizeof key, " (key %d = 0x%08X)", found[i].m_Key, static_cast<uint32_t>(found[i].m_Key));
        list += found[i].m_What + key;
        command += " -M " + std::to_string(found[i].m_Key);
    }
    const bool one = found.size() == 1;
    return list + (one ? " exists" : " exist") +
           " already: another daemon is running, or a daemon killed with SIGKILL left " + (one ? "it" : "them") +
           ", or the tool created " + (one ? "it" : "them") + " before any daemon ran; stop the other daemon, or " +
           "remove " + (one ? "it" : "them") + " with '" + command + "' when nothing uses " + (one ? "it" : "them");
}

void SetName(char field[64], const std::string& name)
{
    std::memset(field, 0, 64);
    std::memcpy(field, name.data(), name.size() < 63 ? name.size() : 63);
}

}  // namespace

CSimSegments::~CSimSegments()
{
    Remove();
}

int CSimSegments::CreateFifo(SimFifoSegment& fifo, int32_t key, uint32_t size, const char* what,
                             int32_t& inUse, std::string& error)
{
    int id = shmget(key, size, IPC_CREAT | IPC_EXCL | 0666);
    if (id == -1) {
        if (errno == EEXIST)
            inUse = key;
        else
            error = std::string("cannot create the ") + what + " FIFO segment, key " + KeyText(key) + ", " +
                    std::to_string(size) + " bytes: " + std::strerror(errno);
        return 0;
    }
    fifo.m_ShmID = id;
    fifo.m_Key = key;
    fifo.m_Size = size;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        error = std::string("cannot attach the ") + what + " FIFO segment: " + std::strerror(errno);
        return 0;
    }
    fifo.m_Address = address;
    // Both indices 0 and a capacity that fills the segment; the segment is
    // new, so nobody reads the header before it is complete.
    tagPortFIFO* ring = fifo.Ring();
    __atomic_store_n(&ring->m_ReadIndex, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&ring->m_WriteIndex, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&ring->m_Capacity, fifo.DataLimit(), __ATOMIC_RELEASE);
    return 1;
}

int CSimSegments::Create(const SimOptions& options, std::string& error)
{
    Remove();
    m_TableID = shmget(DVTABLE_KEY, DVTABLE_SIZE, IPC_CREAT | IPC_EXCL | 0666);
    if (m_TableID == -1) {
        if (errno == EEXIST)
            error = InTheWay(options, DVTABLE_KEY);
        else
            error = "cannot create the device table (key " + KeyText(DVTABLE_KEY) + "): " + std::strerror(errno);
        return 0;
    }
    void* address = shmat(m_TableID, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        error = std::string("cannot attach the device table: ") + std::strerror(errno);
        Remove();
        return 0;
    }
    m_pTable = static_cast<tagDVTable*>(address);

    // The rings first: a slot is published only once its segments are ready.
    for (int i = 0; i < options.m_DeviceCount; ++i) {
        const SimDeviceOptions& d = options.m_Device[i];
        int32_t inUse = 0;
        if (!CreateFifo(m_User2Daemon[i], d.m_User2DaemonKey, d.m_User2DaemonSize, "tool-to-daemon", inUse, error) ||
            !CreateFifo(m_Daemon2User[i], d.m_Daemon2UserKey, d.m_Daemon2UserSize, "daemon-to-tool", inUse,
                        error)) {
            // What it made goes first, so that only what others hold is named.
            Remove();
            if (inUse != 0)
                error = InTheWay(options, inUse);
            return 0;
        }
        m_DeviceCount = i + 1;
    }

    tagDVTable* t = m_pTable;
    t->m_Version.m_Major = options.m_VersionMajor;
    t->m_Version.m_Minor = options.m_VersionMinor;
    for (int i = 0; i < options.m_DeviceCount; ++i) {
        const SimDeviceOptions& d = options.m_Device[i];
        tagShareInfo& u = t->m_User2Daemon[i];
        tagShareInfo& r = t->m_Daemon2User[i];
        u.m_ShmKey = d.m_User2DaemonKey;
        u.m_ShmSize = d.m_User2DaemonSize;
        SetName(u.m_NodeName, d.m_NodeName);
        r.m_ShmKey = d.m_Daemon2UserKey;
        r.m_ShmSize = d.m_Daemon2UserSize;
        SetName(r.m_NodeName, d.m_NodeName);
    }
    if (options.m_DeviceCount > 0) {
        switch (options.m_Slot0Defect) {
        case SLOT_DEFECT_U2D_KEY_ZERO: t->m_User2Daemon[0].m_ShmKey = 0; break;
        case SLOT_DEFECT_D2U_KEY_ZERO: t->m_Daemon2User[0].m_ShmKey = 0; break;
        case SLOT_DEFECT_LONG_NAME:
            // 64 characters and no NUL within the field.
            std::memset(t->m_User2Daemon[0].m_NodeName, 'x', 64);
            std::memcpy(t->m_User2Daemon[0].m_NodeName, "/dev/", 5);
            break;
        case SLOT_DEFECT_NONE: break;
        }
    }
    // The count last: a tool that reads it finds the slots filled.
    __atomic_store_n(&t->m_DeviceCount, options.m_TableCount, __ATOMIC_RELEASE);
    return 1;
}

void CSimSegments::Remove()
{
    auto drop = [](int& id, void*& address) {
        if (address) {
            shmdt(address);
            address = nullptr;
        }
        if (id != -1) {
            shmctl(id, IPC_RMID, nullptr);
            id = -1;
        }
    };
    // The table first, so that no tool finds a device whose rings are going.
    void* table = m_pTable;
    drop(m_TableID, table);
    m_pTable = nullptr;
    for (int i = 0; i < SIM_MAX_DEVICES; ++i) {
        drop(m_User2Daemon[i].m_ShmID, m_User2Daemon[i].m_Address);
        drop(m_Daemon2User[i].m_ShmID, m_Daemon2User[i].m_Address);
    }
    m_DeviceCount = 0;
}

