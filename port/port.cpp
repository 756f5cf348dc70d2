// CPort: construction, the two FIFO segments, raw reads and writes, and the
// destructor's shut-down order.
#include "port/port.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "port/debug.h"

namespace {

// Copies a name into a 64-byte field, cut to 63 characters.
void CopyName(char (&dest)[PORT_NAME_SIZE], const char* src, size_t srcSize)
{
    size_t len = strnlen(src, srcSize);
    if (len > PORT_NAME_SIZE - 1)
        len = PORT_NAME_SIZE - 1;
    std::memcpy(dest, src, len);
    dest[len] = '\0';
}

}  // namespace

void CPort::InitDefaults()
{
    m_FromShareInfo = 0;
    std::memset(&m_User2DaemonInfo, 0, sizeof(m_User2DaemonInfo));
    std::memset(&m_Daemon2UserInfo, 0, sizeof(m_Daemon2UserInfo));
    m_User2DaemonShmID = -1;
    m_Daemon2UserShmID = -1;
    m_pUser2DaemonFifo = nullptr;
    m_pDaemon2UserFifo = nullptr;
    m_CommHandle = -1;
    m_SpareHandle = -1;
    m_HookList.prev = nullptr;
    m_HookList.next = nullptr;
    m_HookList.data = nullptr;
    m_PortName[0] = '\0';
    Running.store(0, std::memory_order_release);
    StopPending.store(0, std::memory_order_release);
    Terminated.store(1, std::memory_order_release);
    m_ThreadID = pthread_t();
    pthread_mutex_init(&m_PortLock, nullptr);
    std::memset(m_PacketBuf, 0, sizeof(m_PacketBuf));
    m_PacketLen = 0;
    m_PacketIndex = 0;
    m_PointInProgress = 0;
    m_CmdInProgress = 0;
    m_DisableSessionTimer = 0;
    m_LastRequestTriesSent = 0;
    m_User2DaemonDataLimit = 0;
    m_Daemon2UserDataLimit = 0;
    m_ThreadJoinable = false;
}

CPort::CPort(tagShareInfo* user2Daemon, tagShareInfo* daemon2User)
{
    InitDefaults();
    m_FromShareInfo = 1;
    std::memcpy(&m_User2DaemonInfo, user2Daemon, sizeof(tagShareInfo));
    std::memcpy(&m_Daemon2UserInfo, daemon2User, sizeof(tagShareInfo));
    CopyName(m_PortName, m_User2DaemonInfo.m_NodeName, sizeof(m_User2DaemonInfo.m_NodeName));
    DBG_PRINTF(DBG_SETUP, "CPort::CPort: %s key 0x%x/0x%x size %u/%u\n", m_PortName,
               static_cast<unsigned>(m_User2DaemonInfo.m_ShmKey),
               static_cast<unsigned>(m_Daemon2UserInfo.m_ShmKey), m_User2DaemonInfo.m_ShmSize,
               m_Daemon2UserInfo.m_ShmSize);
}

CPort::CPort(char const* name)
{
    InitDefaults();
    CopyName(m_PortName, name, SIZE_MAX);
    DBG_PRINTF(DBG_SETUP, "CPort::CPort: %s\n", m_PortName);
}

CPort::CPort()
{
    InitDefaults();
    DBG_PRINTF(DBG_SETUP, "CPort::CPort\n");
}

CPort::~CPort()
{
    DBG_PRINTF(DBG_SETUP, "CPort::~CPort: %s\n", m_PortName);
    // Tells the controller to stop diverting its reports, while the thread
    // still runs to receive the answer, then stops the thread.
    StopReadThread();
    // A stop whose wait ran out leaves the thread behind: the rings and the
    // lock must outlive it.
    if (m_ThreadJoinable) {
        pthread_join(m_ThreadID, nullptr);
        m_ThreadJoinable = false;
        Running.store(0, std::memory_order_release);
    }
    Close();
    // Registrants unregister before the port goes; whatever is left is ours.
    tagListNode* node = m_HookList.next;
    while (node != nullptr) {
        tagListNode* next = node->next;
        delete static_cast<CHook*>(node->data);
        std::free(node);
        node = next;
    }
    m_HookList.next = nullptr;
    pthread_mutex_destroy(&m_PortLock);
}

bool CPort::AttachDirection(tagShareInfo& info, int& shmID, tagPortFIFO*& fifo, int32_t& dataLimit)
{
    if (info.m_ShmSize == 0)
        return false;
    if (fifo != nullptr)
        return false;  // still attached: leave it alone
    if (shmID == -1) {
        // IPC_CREAT and 0666 as the daemon expects: a segment the daemon has
        // not created yet is created zero-filled, and its ring is inert.
        shmID = shmget(info.m_ShmKey, info.m_ShmSize, IPC_CREAT | 0666);
        if (shmID == -1) {
            DBG_PRINTF(DBG_SETUP, "CPort::Open: shmget 0x%x failed\n",
                       static_cast<unsigned>(info.m_ShmKey));
            return false;
        }
    }
    void* addr = shmat(shmID, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        DBG_PRINTF(DBG_SETUP, "CPort::Open: shmat %d failed\n", shmID);
        return false;
    }

    // The ring header is the daemon's: never trust its capacity beyond what
    // the segment really holds.
    size_t segSize = info.m_ShmSize;
    struct shmid_ds ds;
    if (shmctl(shmID, IPC_STAT, &ds) == 0)
        segSize = ds.shm_segsz;
    if (segSize < FIFO_HEADER_SIZE) {
        shmdt(addr);
        DBG_PRINTF(DBG_SETUP, "CPort::Open: segment %d too small for a ring\n", shmID);
        return false;
    }
    size_t limit = segSize - FIFO_HEADER_SIZE;
    dataLimit = limit > static_cast<size_t>(FIFO_NO_LIMIT) ? FIFO_NO_LIMIT : static_cast<int32_t>(limit);
    fifo = static_cast<tagPortFIFO*>(addr);
    DBG_PRINTF(DBG_SETUP, "CPort::Open: attached %d at %p, %d data bytes\n", shmID, addr, dataLimit);
    return true;
}

void CPort::Open()
{
    DBG_PRINTF(DBG_SETUP, "CPort::Open: %s\n", m_PortName);
    AttachDirection(m_User2DaemonInfo, m_User2DaemonShmID, m_pUser2DaemonFifo, m_User2DaemonDataLimit);
    // Only a ring attached just now is purged: one still attached from an
    // earlier Open may already be read by the receive thread, its one consumer.
    if (AttachDirection(m_Daemon2UserInfo, m_Daemon2UserShmID, m_pDaemon2UserFifo, m_Daemon2UserDataLimit))
        PurgeFifoBufferBounded(m_pDaemon2UserFifo, m_Daemon2UserDataLimit, OPEN_PURGE_LIMIT);
}

void CPort::Close()
{
    if (m_pUser2DaemonFifo != nullptr) {
        shmdt(m_pUser2DaemonFifo);
        m_pUser2DaemonFifo = nullptr;
        DBG_PRINTF(DBG_SETUP, "CPort::Close: User2Daemon detached\n");
    }
    if (m_pDaemon2UserFifo != nullptr) {
        shmdt(m_pDaemon2UserFifo);
        m_pDaemon2UserFifo = nullptr;
        DBG_PRINTF(DBG_SETUP, "CPort::Close: Daemon2User detached\n");
    }
}

int CPort::Write(void* data, int count)
{
    if (m_pUser2DaemonFifo == nullptr)
        return 0;
    if (DbgLevel & DBG_SETUP) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        std::printf("CPort::Write %d:", count);
        for (int i = 0; i < count; ++i)
            std::printf(" %02X", bytes[i]);
        std::printf("\n");
        std::fflush(stdout);
    }
    // A request goes into the ring whole or not at all: the daemon reads the
    // bytes as they come, and the start of a cut request would take the
    // bytes of the next one as its rest. The requests are the ring's one
    // producer (under the port lock), so the room seen here can only grow
    // before the bytes are queued.
    if (count <= 0 || FifoFreeBytesBounded(m_pUser2DaemonFifo, m_User2DaemonDataLimit) < count) {
        DBG_PRINTF(DBG_SETUP, "CPort::Write: no room for %d bytes, none written\n", count);
        return 0;
    }
    return WrtieFifoBufferBounded(m_pUser2DaemonFifo, m_User2DaemonDataLimit, static_cast<char*>(data),
                                  count);
}

int CPort::Read(void* data, int count)
{
    if (m_pDaemon2UserFifo == nullptr)
        return 0;
    return ReadFifoBufferBounded(m_pDaemon2UserFifo, m_Daemon2UserDataLimit, static_cast<char*>(data),
                                 count);
}

void CPort::SetPortName(char const* name)
{
    CopyName(m_PortName, name, SIZE_MAX);
    DBG_PRINTF(DBG_SETUP, "CPort::SetPortName: %s\n", m_PortName);
}
