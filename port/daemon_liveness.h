// CDaemonLiveness: whether the Tessiva daemon still serves a port. The port
// owns one; the request engine tells it how each request went, and the
// screens, the EEPROM update and the dialog ask it.
//
// Two things show the daemon there, and the kernel keeps both for us:
//   - it takes the bytes of the tool's requests from the tool-to-daemon
//     ring, late or not;
//   - it keeps its attachments of the device's two FIFO segments.
// A request that goes unanswered through all its tries is looked at with
// both: when the daemon took not one byte, or took them and has since
// dropped its attachment, it is gone now. Every later request then returns
// at once, sending nothing, until the daemon is seen taking bytes from the
// ring again (a daemon that only stalled). A slow daemon, or one whose
// controller does not answer, takes the bytes and keeps its attachments: it
// is never taken for gone.
//
// While the screens wait for touches no request is under way. Their timer
// thread asks MayHaveLeft, a hint read from the segments alone, and when it
// is set the event loop makes the one read-only request of Check, whose
// verdict is that of any request.
//
//   request engine:  MaySend -> RequestBegins (port lock held, before the
//                    first write) -> tries -> RequestEnds (hook removed)
//   screens:         timer: MayHaveLeft; event loop: Check
//   update, dialog:  Gone
#ifndef PORT_DAEMON_LIVENESS_H
#define PORT_DAEMON_LIVENESS_H

#include <atomic>
#include <cstdint>

class CPort;

class CDaemonLiveness {
public:
    // Where the daemon stood when a request began; kept on the requesting
    // thread's stack from RequestBegins to RequestEnds.
    struct RequestMark {
        // The tool-to-daemon ring's consumer side.
        int32_t m_Capacity = 0;  // 0: inert ring
        int32_t m_ReadIndex = 0;
        int32_t m_Pending = 0;
        // The attach states of the two segments (see daemon_liveness.cpp).
        long m_User2DaemonAttach = -1;
        long m_Daemon2UserAttach = -1;
    };

    explicit CDaemonLiveness(CPort& port);

    // The request engine, on the requesting thread.
    // False while the daemon is known to be gone: the request sends nothing.
    // Once the daemon has taken bytes from the ring since it was found gone,
    // the latch is cleared and this is true again. Takes the port lock.
    bool MaySend();
    // With the port lock held, before anything of the request is written.
    void RequestBegins(RequestMark& mark);
    // After the request's hook is removed: answered or not, and how many
    // bytes its tries queued.
    void RequestEnds(const RequestMark& mark, bool answered, long written);

    // 1 once the daemon is known to be gone (see MaySend for its recovery).
    // Any thread.
    int Gone() const { return m_Gone.load(std::memory_order_acquire); }

    // A hint, never a verdict, that the daemon may have left its segments
    // since the last request that showed it there: a segment has since been
    // marked for removal, has fewer attachments, or can no longer be looked
    // at. Anyone's detach makes the count fall, so only a request can tell.
    // Any thread; a few system calls, no lock.
    int MayHaveLeft() const;

    // The answer to the hint, on the requesting thread: one request that
    // changes nothing in the controller (the report-format word is read).
    // 0 when it finds the daemon gone; 1 when the daemon answered, or is
    // only slow.
    int Check();

    CDaemonLiveness(const CDaemonLiveness&) = delete;
    CDaemonLiveness& operator=(const CDaemonLiveness&) = delete;

private:
    // Reads the ring's consumer side into mark; false without a ring.
    bool MarkRing(RequestMark& mark) const;
    void MarkAttachments(RequestMark& mark) const;
    void SetGone(const RequestMark& now, const char* why);

    CPort& m_Port;
    std::atomic<int> m_Gone{0};
    // The ring when the daemon was found gone (requesting thread only).
    RequestMark m_GoneMark;
    // The baselines of MayHaveLeft: the attach states as they were when the
    // last request that showed the daemon there began. Written on the
    // requesting thread, read by any.
    std::atomic<long> m_User2DaemonBaseline{-1};
    std::atomic<long> m_Daemon2UserBaseline{-1};
};

#endif
