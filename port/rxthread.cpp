// The receive thread: polls the daemon's ring every 5 ms, drains it in 64-byte
// pieces back to back while data is pending, and feeds each piece to the
// parser. Every hook callback runs on this thread.
#include "port/port.h"

#include <sys/select.h>

#include "port/debug.h"

extern "C" void* PortRxThreadRoutine(void* arg)
{
    if (arg == nullptr)
        return nullptr;
    CPort* port = static_cast<CPort*>(arg);
    char buf[RX_READ_SIZE];
    DBG_PRINTF(DBG_PARSE, "PortRxThreadRoutine: start\n");

    for (;;) {
        struct timeval tv;
        tv.tv_sec = 0;
        tv.tv_usec = RX_POLL_US;
        select(0, nullptr, nullptr, nullptr, &tv);
        if (port->StopPending.load(std::memory_order_acquire))
            break;
        for (;;) {
            int n = port->Read(buf, RX_READ_SIZE);
            if (n <= 0)
                break;
            DBG_PRINTF(DBG_REQUEST, "PortRxThreadRoutine: %d bytes\n", n);
            port->ParseInputAndDispatch(buf, n);
            if (port->StopPending.load(std::memory_order_acquire))
                break;
        }
    }

    DBG_PRINTF(DBG_PARSE, "PortRxThreadRoutine: end\n");
    port->StopPending.store(0, std::memory_order_release);
    port->Running.store(0, std::memory_order_release);
    // The last touch of the port: after this the owner may tear it down.
    port->Terminated.store(1, std::memory_order_release);
    return nullptr;
}

int CPort::StartReadThread()
{
    if (Running.load(std::memory_order_acquire))
        return 0;
    // An earlier thread that ended after its stop wait ran out is reaped first.
    if (m_ThreadJoinable) {
        pthread_join(m_ThreadID, nullptr);
        m_ThreadJoinable = false;
    }
    // The flags are in place before the thread can look at them.
    StopPending.store(0, std::memory_order_release);
    Terminated.store(0, std::memory_order_release);
    Running.store(1, std::memory_order_release);
    if (pthread_create(&m_ThreadID, nullptr, PortRxThreadRoutine, this) != 0) {
        Running.store(0, std::memory_order_release);
        Terminated.store(1, std::memory_order_release);
        DBG_PRINTF(DBG_SETUP, "CPort::StartReadThread: thread creation failed\n");
        return 0;
    }
    m_ThreadJoinable = true;
    DBG_PRINTF(DBG_SETUP, "CPort::StartReadThread: started\n");
    return 1;
}

int CPort::StopReadThread()
{
    if (Running.load(std::memory_order_acquire) == 0 || Terminated.load(std::memory_order_acquire) != 0)
        return 0;
    DBG_PRINTF(DBG_REQUEST, "CPort::StopReadThread: report format 0\n");
    // The controller stops diverting its reports; the thread must still run to
    // receive the answer.
    uint32_t normal = REPORT_NORMAL;
    SetBranchInfo(&normal);

    StopPending.store(1, std::memory_order_release);
    if (!BusyWaitResponse(&Terminated, STOP_WAIT_TICKS)) {
        DBG_PRINTF(DBG_REQUEST, "CPort::StopReadThread: thread did not end\n");
        return 0;
    }
    pthread_join(m_ThreadID, nullptr);
    m_ThreadJoinable = false;
    Running.store(0, std::memory_order_release);
    DBG_PRINTF(DBG_REQUEST, "CPort::StopReadThread: stopped\n");
    return 1;
}
