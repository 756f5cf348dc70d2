// CDaemonLiveness: the daemon's liveness, read from the tool-to-daemon ring
// and from the attachments of the two FIFO segments.
#include "port/daemon_liveness.h"

#include <climits>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "port/debug.h"
#include "port/port.h"

namespace {

// A FIFO segment as IPC_STAT shows it.
struct SegmentLook {
    bool m_Seen = false;
    unsigned long m_Attached = 0;
    bool m_Removing = false;     // marked for removal (SHM_DEST)
    bool m_CreatorLast = false;  // the last attach or detach was its creator's
};

SegmentLook LookAt(int shmID)
{
    SegmentLook look;
    struct shmid_ds ds;
    if (shmID == -1 || shmctl(shmID, IPC_STAT, &ds) != 0)
        return look;
    look.m_Seen = true;
    look.m_Attached = ds.shm_nattch;
    look.m_Removing = (ds.shm_perm.mode & SHM_DEST) != 0;
    look.m_CreatorLast = ds.shm_lpid == ds.shm_cpid;
    return look;
}

// The attach state kept as a baseline, one number so that another thread
// reads it at one look: twice the attach count, plus 1 when the segment is
// marked for removal; -1 when it cannot be looked at.
long AttachState(const SegmentLook& look)
{
    if (!look.m_Seen)
        return -1;
    const unsigned long most = LONG_MAX / 2;
    const unsigned long count = look.m_Attached > most ? most : look.m_Attached;
    return static_cast<long>(count) * 2 + (look.m_Removing ? 1 : 0);
}

bool NewlyRemoving(long baseline, const SegmentLook& now)
{
    return now.m_Removing && (baseline & 1) == 0;
}

bool FewerAttached(long baseline, const SegmentLook& now)
{
    return now.m_Attached < static_cast<unsigned long>(baseline / 2);
}

// The hint: anything that may be the daemon leaving the segment since the
// baseline.
bool MayHaveLeftSegment(long baseline, const SegmentLook& now)
{
    if (baseline < 0)
        return false;  // no baseline: nothing to compare with
    if (!now.m_Seen)
        return true;   // it was there, and cannot be looked at any more
    return NewlyRemoving(baseline, now) || FewerAttached(baseline, now);
}

// The verdict: the daemon's own attachment is gone since the baseline. What
// the kernel tells about who detached is the pid of the segment's creator
// (shm_cpid) and of the last process that attached or detached it
// (shm_lpid). The daemon creates its segments; when it dies the kernel
// takes its attachments down as the process exits, which counts as the
// daemon's own detach: the count falls and shm_lpid becomes the creator's
// pid. Another process that attaches and detaches while the daemon lives
// leaves its own pid there, and is not taken for the daemon. (When another
// process attaches or detaches after the daemon died, its pid hides the
// death; the next request, whose bytes nobody takes, then tells.) A segment
// newly marked for removal is one that its owner ends: a daemon removes its
// segments when it ends or is restarted, and the tool does not follow new
// ones.
bool DaemonDetached(long baseline, const SegmentLook& now)
{
    if (baseline < 0 || !now.m_Seen)
        return false;
    return NewlyRemoving(baseline, now) || (FewerAttached(baseline, now) && now.m_CreatorLast);
}

}  // namespace

CDaemonLiveness::CDaemonLiveness(CPort& port) : m_Port(port) {}

bool CDaemonLiveness::MarkRing(RequestMark& mark) const
{
    if (m_Port.m_pUser2DaemonFifo == nullptr)
        return false;
    // The header is the daemon's and untrusted; the fifo helper checks it.
    mark.m_Capacity = FifoConsumerMarkBounded(m_Port.m_pUser2DaemonFifo, m_Port.m_User2DaemonDataLimit,
                                              &mark.m_ReadIndex, &mark.m_Pending);
    return true;
}

void CDaemonLiveness::MarkAttachments(RequestMark& mark) const
{
    // Only a segment the port has attached has the daemon's attachment
    // beside its own to lose; -1 leaves the other out of every comparison.
    mark.m_User2DaemonAttach = m_Port.m_pUser2DaemonFifo ? AttachState(LookAt(m_Port.m_User2DaemonShmID)) : -1;
    mark.m_Daemon2UserAttach = m_Port.m_pDaemon2UserFifo ? AttachState(LookAt(m_Port.m_Daemon2UserShmID)) : -1;
}

bool CDaemonLiveness::MaySend()
{
    if (!Gone())
        return true;
    // A daemon that only stalled takes what waits in the ring once it reads
    // again; a dead one, or one restarted with segments of its own, never
    // moves this ring again.
    RequestMark now;
    m_Port.AcquireLock();
    const bool watched = MarkRing(now);
    m_Port.ReleaseLock();
    if (!watched || (now.m_Capacity == m_GoneMark.m_Capacity && now.m_ReadIndex == m_GoneMark.m_ReadIndex))
        return false;
    DBG_PRINTF(DBG_REQUEST, "CDaemonLiveness: the daemon reads the ring again\n");
    m_Gone.store(0, std::memory_order_release);
    return true;
}

void CDaemonLiveness::RequestBegins(RequestMark& mark)
{
    // Before anything of this request goes in: whatever the daemon takes
    // from here on shows it was there, attachments and all, at this point.
    MarkRing(mark);
    MarkAttachments(mark);
}

void CDaemonLiveness::RequestEnds(const RequestMark& before, bool answered, long written)
{
    if (!answered) {
        RequestMark after;
        // Without a ring of our own there is nothing to watch: never taken
        // for gone.
        if (!MarkRing(after))
            return;
        bool taken;
        if (before.m_Capacity == 0 && after.m_Capacity == 0)
            taken = false;  // a ring nobody has set up moves nothing
        else if (before.m_Capacity != after.m_Capacity)
            taken = true;   // somebody rewrote the header meanwhile
        else if (before.m_ReadIndex != after.m_ReadIndex)
            taken = true;
        else
            // The read index is back where it was: either nothing was taken,
            // or whole laps of the ring were. With nothing taken every byte
            // queued is still there, and the ring never holds a capacity's
            // worth.
            taken = before.m_Pending + written >= before.m_Capacity;
        if (!taken) {
            // All the tries, and the daemon took not one byte, not even of
            // the tries that found no room. A daemon that is only slow takes
            // bytes, late or not; one that died, or was restarted with
            // segments of its own, never will again.
            SetGone(after, "the daemon took nothing");
            return;
        }
        // The daemon took the request and then neither answered nor, maybe,
        // lived on: it may have died holding it. Its attachments tell now,
        // rather than the next request's tries.
        if (DaemonDetached(before.m_User2DaemonAttach, LookAt(m_Port.m_User2DaemonShmID)) ||
            DaemonDetached(before.m_Daemon2UserAttach, LookAt(m_Port.m_Daemon2UserShmID))) {
            SetGone(after, "the daemon took the request and left its segments");
            return;
        }
    }
    // Answered, or taken: the daemon was there after the request began, so
    // its attachments as they stood then are the baseline of the hint. One
    // taken from later could miss a daemon that died meanwhile. The two are
    // stored one after the other: a hint from a baseline half renewed only
    // costs one request more.
    m_User2DaemonBaseline.store(before.m_User2DaemonAttach, std::memory_order_release);
    m_Daemon2UserBaseline.store(before.m_Daemon2UserAttach, std::memory_order_release);
}

void CDaemonLiveness::SetGone(const RequestMark& now, const char* why)
{
    DBG_PRINTF(DBG_REQUEST, "CDaemonLiveness: %s, taken for gone\n", why);
    m_GoneMark = now;
    m_Gone.store(1, std::memory_order_release);
}

int CDaemonLiveness::MayHaveLeft() const
{
    const long user2Daemon = m_User2DaemonBaseline.load(std::memory_order_acquire);
    const long daemon2User = m_Daemon2UserBaseline.load(std::memory_order_acquire);
    return MayHaveLeftSegment(user2Daemon, LookAt(m_Port.m_User2DaemonShmID)) ||
           MayHaveLeftSegment(daemon2User, LookAt(m_Port.m_Daemon2UserShmID));
}

int CDaemonLiveness::Check()
{
    // The report-format word: read only, it changes nothing in the
    // controller. Its verdict is any request's.
    uint32_t format = 0;
    if (m_Port.GetBranchInfo(&format))
        return 1;
    return Gone() ? 0 : 1;
}
