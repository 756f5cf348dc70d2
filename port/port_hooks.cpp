// The hook registry: registration, unregistration and dispatch, all under the
// port lock, so that once UnRegisterHookCmd returns the hook's callback is not
// running and is never called again.
#include "port/port.h"

#include <new>

#include "port/debug.h"

// Returns pthread_mutex_lock's result; the callers in this file ignore it.
int CPort::AcquireLock()
{
    DBG_PRINTF(DBG_SETUP, "CPort::AcquireLock\n");
    return pthread_mutex_lock(&m_PortLock);
}

int CPort::ReleaseLock()
{
    DBG_PRINTF(DBG_SETUP, "CPort::ReleaseLock\n");
    return pthread_mutex_unlock(&m_PortLock);
}

namespace {

// Links a freshly allocated hook under the port lock. A failed allocation passes null straight
// through, and a failed insertion frees the hook, so on null the caller owns nothing.
CHook* Link(CPort* port, CHook* hook)
{
    if (hook == nullptr)
        return nullptr;
    port->AcquireLock();
    tagListNode* node = AddList(&port->m_HookList, hook);
    port->ReleaseLock();
    if (node == nullptr) {
        delete hook;
        return nullptr;
    }
    return hook;
}

}  // namespace

CHook* CPort::RegisterHookCmd(void* userData, PointCallback fn)
{
    DBG_PRINTF(DBG_SETUP, "CPort::RegisterHookCmd: point hook\n");
    return Link(this, new (std::nothrow) CHook(userData, fn));
}

CHook* CPort::RegisterHookCmd(void* userData, unsigned char cmd, CmdCallback fn)
{
    return Link(this, new (std::nothrow) CHook(userData, cmd, fn));
}

CHook* CPort::RegisterHookCmd(void* userData, unsigned char cmd, unsigned char sub, CmdCallback fn)
{
    return Link(this, new (std::nothrow) CHook(userData, cmd, sub, fn));
}

CHook* CPort::RegNotification(void* userData, CmdCallback fn)
{
    // Only while the receive thread runs. Otherwise the hook could never fire, and the caller gets
    // null.
    if (Running.load(std::memory_order_acquire) == 0) {
        DBG_PRINTF(DBG_REQUEST, "CPort::RegNotification: receive thread not running\n");
        return nullptr;
    }
    DBG_PRINTF(DBG_REQUEST, "CPort::RegNotification\n");
    return RegisterHookCmd(userData, 0x00, 0x3F, fn);
}

int CPort::UnRegisterHookCmd(void* handle)
{
    // A null handle would name the sentinel.
    if (handle == nullptr)
        return 0;
    AcquireLock();
    // Scans before removing, so only a handle really in the list is deleted. An unknown or already
    // removed handle is left alone, and a second call frees nothing twice.
    bool held = false;
    for (tagListNode* node = m_HookList.next; node != nullptr; node = node->next) {
        if (node->data == handle) {
            held = true;
            break;
        }
    }
    RemoveList(&m_HookList, handle);
    ReleaseLock();
    // Freed after the lock is released, which is safe. The node is already unlinked, and dispatch
    // walks the list only under the lock, so no callback of this hook is still running.
    if (held)
        delete static_cast<CHook*>(handle);
    return 0;
}

int CPort::UnRegNotification(void* handle)
{
    DBG_PRINTF(DBG_REQUEST, "CPort::UnRegNotification\n");
    return UnRegisterHookCmd(handle);
}

int CPort::ServicePointHook(unsigned long wParam, unsigned long lParam)
{
    AcquireLock();
    DBG_PRINTF(DBG_PARSE, "CPort::ServicePointHook: 0x%02lx 0x%08lx\n", wParam, lParam);
    // Starts at the sentinel, whose null data is skipped. The next node is saved before each
    // callback runs.
    for (tagListNode* node = &m_HookList; node != nullptr;) {
        tagListNode* next = node->next;
        if (node->data != nullptr)
            static_cast<CHook*>(node->data)->ServicePointCallback(wParam, lParam);
        node = next;
    }
    ReleaseLock();
    return 0;
}

int CPort::ServiceCmdHook(unsigned char cmd, unsigned int sub, unsigned long len, void* data)
{
    AcquireLock();
    DBG_PRINTF(DBG_PARSE, "CPort::ServiceCmdHook: cmd 0x%02x sub 0x%02x len %lu\n", cmd, sub, len);
    for (tagListNode* node = &m_HookList; node != nullptr;) {
        tagListNode* next = node->next;
        CHook* hook = static_cast<CHook*>(node->data);
        // sub may be PACKET_NO_SUB (0x100), which no 8-bit m_SubCmd equals, so such a packet
        // reaches only hooks with m_CheckSubCmd 0. For example, CMD 0x00 SUB 0x3F reaches the
        // notification hook and any CMD-only hook for 0x00.
        if (hook != nullptr && hook->m_Cmd == cmd && (hook->m_SubCmd == sub || hook->m_CheckSubCmd == 0))
            hook->ServiceCmdCallback(len, data);
        node = next;
    }
    ReleaseLock();
    return 0;
}
