// The device table and the class-wide operations of CPort that read it.
//
// The daemon may rewrite the table at any moment, so every operation copies
// what it needs into private storage first and decides on that copy only.
#include "port/port.h"

#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "port/debug.h"

extern "C" {

int g_SharedID = -1;
tagDVTable* g_pDVTable = nullptr;

int InitGlobalTable(void)
{
    if (g_SharedID != -1)
        return g_pDVTable != nullptr ? 1 : 0;

    // IPC_CREAT and 0666: when the daemon has not published the table yet the
    // tool creates it empty, and the daemon relies on being able to use it.
    int id = shmget(DVTABLE_KEY, DVTABLE_SIZE, IPC_CREAT | 0666);
    if (id == -1) {
        DBG_PRINTF(DBG_SETUP, "InitGlobalTable: shmget failed\n");
        return 0;
    }
    g_SharedID = id;

    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        DBG_PRINTF(DBG_SETUP, "InitGlobalTable: shmat failed\n");
        return 0;
    }
    g_pDVTable = static_cast<tagDVTable*>(addr);
    DBG_PRINTF(DBG_SETUP, "InitGlobalTable: attached table %d\n", id);
    return 1;
}

}  // extern "C"

namespace {

bool SlotIndexValid(int index)
{
    return index >= 0 && index < DVTABLE_SLOTS;
}

// Copies slot index's two records out of the table in one go.
void CopySlot(int index, tagShareInfo* user2Daemon, tagShareInfo* daemon2User)
{
    std::memcpy(user2Daemon, &g_pDVTable->m_User2Daemon[index], sizeof(tagShareInfo));
    std::memcpy(daemon2User, &g_pDVTable->m_Daemon2User[index], sizeof(tagShareInfo));
}

// Attaches the table and copies out slot index when the slot exists and is in
// use (both keys non-zero); false otherwise.
bool ReadSlotInUse(int index, tagShareInfo* user2Daemon, tagShareInfo* daemon2User)
{
    if (!InitGlobalTable() || !SlotIndexValid(index))
        return false;
    CopySlot(index, user2Daemon, daemon2User);
    return user2Daemon->m_ShmKey != 0 && daemon2User->m_ShmKey != 0;
}

// Length of a node name; a name with no NUL in its 64 bytes counts as 64.
size_t NodeNameLength(const tagShareInfo& info)
{
    return strnlen(info.m_NodeName, sizeof(info.m_NodeName));
}

}  // namespace

int CPort::GetNumsOfDevices()
{
    if (!InitGlobalTable())
        return 0;
    int count;
    std::memcpy(&count, &g_pDVTable->m_DeviceCount, sizeof(count));
    DBG_PRINTF(DBG_SETUP, "GetNumsOfDevices: %d\n", count);
    return count;
}

int CPort::GetDevice(int index, char* name, int nameLen, tagShareInfo* user2Daemon,
                     tagShareInfo* daemon2User)
{
    tagShareInfo u2d, d2u;
    if (!ReadSlotInUse(index, &u2d, &d2u))
        return 0;

    size_t len = NodeNameLength(u2d);
    if (name == nullptr || nameLen <= 0 || len >= static_cast<size_t>(nameLen))
        return 0;
    std::memcpy(name, u2d.m_NodeName, len);
    name[len] = '\0';
    DBG_PRINTF(DBG_SETUP, "GetDevice: %d %s\n", index, name);

    if (user2Daemon == nullptr)
        return 0;
    *user2Daemon = u2d;
    if (daemon2User == nullptr)
        return 0;
    *daemon2User = d2u;
    return 1;
}

int CPort::GetDeviceName(int index)
{
    tagShareInfo u2d, d2u;
    if (!ReadSlotInUse(index, &u2d, &d2u))
        return 0;
    size_t len = NodeNameLength(u2d);
    if (len == 0)
        return 0;
    if (len > sizeof(m_PortName) - 1)
        len = sizeof(m_PortName) - 1;
    std::memcpy(m_PortName, u2d.m_NodeName, len);
    m_PortName[len] = '\0';
    return 1;
}

int CPort::GetVetsion(tagversion* version)
{
    if (!InitGlobalTable()) {
        version->m_Major = 0;
        version->m_Minor = 0;
        return 0;
    }
    std::memcpy(version, &g_pDVTable->m_Version, sizeof(tagversion));
    return 1;
}

void CPort::ShowDevice(int index)
{
    if (g_pDVTable == nullptr || !SlotIndexValid(index))
        return;
    tagShareInfo u2d, d2u;
    CopySlot(index, &u2d, &d2u);
    // Not gated: this is the operation's whole purpose.
    std::printf("\t\t%d. %.*s\n", index + 1, static_cast<int>(NodeNameLength(u2d)), u2d.m_NodeName);
    std::fflush(stdout);
}
