// CPort: the tool's link to one controller through the Tessiva daemon. It
// holds the device's two FIFO descriptions, attaches their segments, moves
// bytes through their rings, parses the daemon's packets on its receive
// thread, hands them to registered hooks and performs every controller
// request; its CDaemonLiveness keeps whether the daemon still serves it.
#ifndef PORT_PORT_H
#define PORT_PORT_H

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "port/daemon_liveness.h"
#include "port/devtable.h"
#include "port/fifo.h"
#include "port/hook.h"
#include "port/nodelist.h"
#include "port/protocol.h"
#include "port/records.h"
#include "port/request_engine.h"

enum {
    PORT_NAME_SIZE = 64,      // m_PortName, NUL included
    PACKET_BUF_SIZE = 128,
    PACKET_MAX_LEN = 125,     // the most bytes taken after LEN
    PACKET_HEAD = 0x0A,
    OPEN_PURGE_LIMIT = 512,   // what Open discards at most
    RX_READ_SIZE = 64,        // one read of the receive thread
    RX_POLL_US = 5000
};

// Sub-command value handed to the command dispatch for a packet that carries
// no SUB byte (LEN 1): it equals no 8-bit SUB, so only CMD-only hooks match.
enum : unsigned int { PACKET_NO_SUB = 0x100 };

class CPort {
public:
    CPort(tagShareInfo* user2Daemon, tagShareInfo* daemon2User);
    explicit CPort(char const* name);
    CPort();
    virtual ~CPort();

    // Write queues all count bytes or none: count, or 0 when the ring has no
    // room for all of them or is not attached. Read takes up to count bytes;
    // 0 when not attached.
    virtual int Write(void* data, int count);
    virtual int Read(void* data, int count);

    void Open();
    void Close();
    void SetPortName(char const* name);  // cut to 63 characters

    // Device table.
    static int GetNumsOfDevices();
    static int GetDevice(int index, char* name, int nameLen, tagShareInfo* user2Daemon,
                         tagShareInfo* daemon2User);
    int GetDeviceName(int index);
    static int GetVetsion(tagversion* version);
    static void ShowDevice(int index);

    // Hooks. Callbacks run on the receive thread with the port lock held: a
    // callback never registers, unregisters or makes a request.
    CHook* RegisterHookCmd(void* userData, PointCallback fn);
    CHook* RegisterHookCmd(void* userData, unsigned char cmd, CmdCallback fn);
    CHook* RegisterHookCmd(void* userData, unsigned char cmd, unsigned char sub, CmdCallback fn);
    CHook* RegNotification(void* userData, CmdCallback fn);
    int UnRegisterHookCmd(void* handle);
    int UnRegNotification(void* handle);
    int ServicePointHook(unsigned long wParam, unsigned long lParam);
    int ServiceCmdHook(unsigned char cmd, unsigned int sub, unsigned long len, void* data);
    int AcquireLock();
    int ReleaseLock();

    // Packet parser (the receive thread's alone).
    void ParseInputAndDispatch(char* data, int len);
    void DispatchPoint();
    void DispatchCmd();

    // Receive thread.
    int StartReadThread();
    int StopReadThread();

    // Request engine: 1 when a reply was handled, 0 otherwise. Once the
    // daemon is known to be gone (DaemonGone) every request returns 0 at
    // once, sending nothing.
    int GetHardwareInfo(unsigned char* request, int count, unsigned char cmd, unsigned char sub,
                        void* userData, ReplyHandler handler, int ticks);
    // How many tries of the last request went into the ring whole: 0 when
    // none did (no room, no ring, the daemon gone), and such a request can
    // never be answered late. The daemon answers every try it takes, so an
    // answered request that reached it more than once still owes the others'
    // answers, and they can answer a later request of the same reply. The
    // requesting thread's alone.
    int LastRequestTriesSent() const { return m_LastRequestTriesSent; }

    // Whether the daemon still serves this port: the request engine tells
    // it how each request went; the screens ask it for the hint and the
    // check while they wait for touches (port/daemon_liveness.h).
    CDaemonLiveness& Liveness() { return m_Liveness; }
    // 1 once a request has found the daemon gone: it took not one byte of
    // the request through all its tries, or took it and then dropped its
    // attachments of the FIFO segments. Cleared when the daemon is seen
    // taking bytes from the ring again, so a dead or restarted daemon's
    // port stays gone for good.
    int DaemonGone() const { return m_Liveness.Gone(); }

    // Controller requests, in the order of their SUB byte.
    int SetCalInfo(tagCalInfo* info);
    int GetCalInfo(tagCalInfo* info);
    int SetLinzInfo(tagLinzInfo* info);
    int GetLinzInfo(tagLinzInfo* info);
    int SetEdgeInfo(tagEdgeInfo* info);
    int GetEdgeInfo(tagEdgeInfo* info);
    int SetClickInfo(tagRightClick* info);
    int GetClickInfo(tagRightClick* info);
    int SetHoldInfo(tagHoldInfo* info);
    int GetHoldInfo(tagHoldInfo* info);
    int GetBranchInfo(uint32_t* format);
    int SetBranchInfo(uint32_t* format);
    int GetRectInfo(tagrectinfo* info);
    int SetRectInfo(tagrectinfo* info);
    int SyncModuleData();
    int SetMouseMode(tagMouseMode* mode);
    int GetMouseMode(tagMouseMode* mode);
    int GetScreenNo();
    int SetBeepInfo(tagBeepInfo* info);
    int GetBeepInfo(tagBeepInfo* info);
    int SetEEPROM(unsigned char address, unsigned short value);
    int GetEEPROM(unsigned char address, unsigned short* value);

    CPort(const CPort&) = delete;
    CPort& operator=(const CPort&) = delete;

    int m_FromShareInfo;
    tagShareInfo m_User2DaemonInfo;
    tagShareInfo m_Daemon2UserInfo;
    int m_User2DaemonShmID;
    int m_Daemon2UserShmID;
    tagPortFIFO* m_pUser2DaemonFifo;
    tagPortFIFO* m_pDaemon2UserFifo;
    int m_CommHandle;
    int m_SpareHandle;
    tagListNode m_HookList;
    char m_PortName[PORT_NAME_SIZE];
    std::atomic<int> Running;
    std::atomic<int> StopPending;
    std::atomic<unsigned short> Terminated;
    pthread_t m_ThreadID;
    pthread_mutex_t m_PortLock;
    unsigned char m_PacketBuf[PACKET_BUF_SIZE];
    int m_PacketLen;
    int m_PacketIndex;
    int m_PointInProgress;
    int m_CmdInProgress;
    int m_DisableSessionTimer;
    // See LastRequestTriesSent.
    int m_LastRequestTriesSent;

private:
    void InitDefaults();
    // True when this call attached the direction's segment.
    bool AttachDirection(tagShareInfo& info, int& shmID, tagPortFIFO*& fifo, int32_t& dataLimit);
    // A Set or Get request of the operation's row, its record of the row's size.
    int SetRequest(ProtocolOp op, const void* record);
    int GetRequest(ProtocolOp op, void* record);

    // Bytes after the ring header that the attached segment really holds
    // (from IPC_STAT): a ring header claiming more is inert.
    int32_t m_User2DaemonDataLimit;
    int32_t m_Daemon2UserDataLimit;
    // A receive thread was created and has not been joined yet.
    bool m_ThreadJoinable;
    // It watches the ring and the segments through the members above.
    friend class CDaemonLiveness;
    CDaemonLiveness m_Liveness{*this};
};

extern "C" {

// The receive thread: polls the daemon's ring every 5 ms and parses what it reads.
void* PortRxThreadRoutine(void* port);

}

#endif
