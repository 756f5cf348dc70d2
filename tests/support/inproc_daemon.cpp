/*
 * Plays the daemon's side of two System V shared-memory rings: the constructor creates and resets
 * both segments, optionally fills one device table slot, and starts Run. Run drains the
 * tool-to-daemon ring into Consume, whose three-state parser hands each whole packet to Handle.
 * Handle records it under m_lock, applies pause, ignore, mode and scripted replies, and passes the
 * controller model's answer to Produce. Produce, shared with the injection calls under
 * m_produceLock, writes each packet into the daemon-to-tool ring whole or not at all.
 */
#include "tests/support/inproc_daemon.h"

#include <chrono>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "sim/sim_controller.h"
#include "tests/support/wait_until.h"

InprocDaemon::InprocDaemon() : InprocDaemon(Config()) {}

InprocDaemon::InprocDaemon(const Config& config) : m_config(config), m_controller(new CSimController())
{
    // A failed attach returns early with m_ok still false, so no thread is started and the
    // destructor cleans up whatever was attached.
    m_u2d = static_cast<tagPortFIFO*>(Attach(config.user2DaemonKey, config.segmentSize, m_u2dID));
    m_d2u = static_cast<tagPortFIFO*>(Attach(config.daemon2UserKey, config.segmentSize, m_d2uID));
    if (m_u2d == nullptr || m_d2u == nullptr)
        return;
    // Headers are reset so that a segment surviving at the same key starts empty; with the default
    // size 4108 the capacity is 4108 - 12 = 4096.
    for (tagPortFIFO* ring : {m_u2d, m_d2u}) {
        __atomic_store_n(&ring->m_ReadIndex, 0, __ATOMIC_RELEASE);
        __atomic_store_n(&ring->m_WriteIndex, 0, __ATOMIC_RELEASE);
        __atomic_store_n(&ring->m_Capacity, static_cast<int32_t>(config.segmentSize - 12), __ATOMIC_RELEASE);
    }

    m_u2dInfo.m_ShmKey = config.user2DaemonKey;
    m_u2dInfo.m_ShmSize = config.segmentSize;
    // Copying at most size - 1 bytes leaves the last byte at the zero m_u2dInfo{} gave it, so the
    // name stays terminated.
    std::strncpy(m_u2dInfo.m_NodeName, config.nodeName, sizeof(m_u2dInfo.m_NodeName) - 1);
    m_d2uInfo = m_u2dInfo;
    m_d2uInfo.m_ShmKey = config.daemon2UserKey;

    if (config.publishTable) {
        m_table = static_cast<tagDVTable*>(Attach(DVTABLE_KEY, DVTABLE_SIZE, m_tableID));
        if (m_table == nullptr)
            return;
        m_table->m_Version.m_Major = 1;
        m_table->m_Version.m_Minor = 0;
        m_table->m_DeviceCount = config.deviceCount;
        // With a slot out of range the table still gets its version and count, but no entries.
        if (config.slot >= 0 && config.slot < DVTABLE_SLOTS) {
            m_table->m_User2Daemon[config.slot] = m_u2dInfo;
            m_table->m_Daemon2User[config.slot] = m_d2uInfo;
        }
    }
    m_ok = true;
    if (config.startThread)
        Start();
}

InprocDaemon::~InprocDaemon()
{
    Stop();
    // After Detach the ring pointers are null and are not detached again, but their IDs remain, so
    // the segments are still removed here.
    for (auto [addr, id] : {std::pair<void*, int>{m_u2d, m_u2dID}, {m_d2u, m_d2uID}, {m_table, m_tableID}}) {
        if (addr != nullptr)
            shmdt(addr);
        if (id != -1)
            shmctl(id, IPC_RMID, nullptr);
    }
}

void* InprocDaemon::Attach(int32_t key, uint32_t size, int& id)
{
    // Without IPC_EXCL this also attaches to a segment already at the key; shmget fails if that
    // segment is smaller than size.
    id = shmget(key, size, IPC_CREAT | 0666);
    if (id == -1)
        return nullptr;
    void* addr = shmat(id, nullptr, 0);
    return addr == reinterpret_cast<void*>(-1) ? nullptr : addr;
}

void InprocDaemon::Start()
{
    // Does nothing after a failed construction, while a thread already runs, or after Detach has
    // nulled m_u2d.
    if (!m_ok || m_thread.joinable() || m_u2d == nullptr)
        return;
    // Cleared so that Start after Stop runs a new thread.
    m_stop.store(false);
    m_thread = std::thread([this] { Run(); });
}

void InprocDaemon::Stop()
{
    {
        // Under the lock, so that a thread paused on a request sees it.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop.store(true);
    }
    m_changed.notify_all();
    // Run sees m_stop only between passes, so the join can wait out a Late delay or a Produce
    // waiting up to 5 s for room.
    if (m_thread.joinable())
        m_thread.join();
}

void InprocDaemon::Detach()
{
    Stop();
    // Taking m_produceLock waits for any Produce in progress on another thread to finish before
    // the rings are detached; later calls see the null m_d2u and return 0.
    std::lock_guard<std::mutex> lock(m_produceLock);
    for (tagPortFIFO** ring : {&m_u2d, &m_d2u}) {
        if (*ring != nullptr)
            shmdt(*ring);
        *ring = nullptr;
    }
}

void InprocDaemon::MarkForRemoval()
{
    for (int id : {m_u2dID, m_d2uID})
        if (id != -1)
            shmctl(id, IPC_RMID, nullptr);
}

void InprocDaemon::Run()
{
    char buf[256];
    // Bytes go to Consume one at a time and the parser state lives in members, so a packet split
    // across two reads still parses.
    while (!m_stop.load()) {
        int n = ReadFifoBufferBounded(m_u2d, DataLimit(), buf, sizeof(buf));
        for (int i = 0; i < n; ++i)
            Consume(static_cast<uint8_t>(buf[i]));
        // Sleeps only after an empty read, so a backlog is drained without pauses.
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// Command packets only: 0x0A, LEN, LEN bytes. Bytes between packets (the
// EEPROM write's zero padding) are ignored.
void InprocDaemon::Consume(uint8_t byte)
{
    // 0 waits for 0x0A, 1 takes LEN, 2 collects LEN bytes; e.g. 0A 02 00 43 gives cmd 0x00, sub
    // 0x43, empty payload and a 4-byte raw.
    switch (m_state) {
    case 0:
        if (byte == 0x0A)
            m_state = 1;
        return;
    case 1:
        // A zero LEN is skipped and the next byte is taken as LEN, so 0A 00 02 00 43 parses like
        // 0A 02 00 43.
        if (byte == 0)
            return;
        m_len = byte;
        m_body.clear();
        m_state = 2;
        return;
    default:
        m_body.push_back(byte);
        if (static_cast<int>(m_body.size()) < m_len)
            return;
        m_state = 0;
        Request request;
        request.cmd = m_body[0];
        // A one-byte body such as 0A 01 43 gets sub 0 and a 3-byte raw, which Reply turns down.
        request.sub = m_body.size() > 1 ? m_body[1] : 0;
        if (m_body.size() > 2)
            request.payload.assign(m_body.begin() + 2, m_body.end());
        request.raw = {0x0A, static_cast<uint8_t>(m_len)};
        request.raw.insert(request.raw.end(), m_body.begin(), m_body.end());
        Handle(request);
    }
}

void InprocDaemon::Handle(const Request& request)
{
    std::vector<uint8_t> reply;
    Mode mode;
    int delay;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Checked before recording, so the paused request is not in m_requests until Resume; the
        // wait releases m_lock, so Resume and Paused can run meanwhile.
        if (m_pauseCmd == request.cmd) {
            // Stalled: this thread, the ring's one reader, waits here.
            m_pauseCmd = -1;
            m_paused = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_paused || m_stop.load(); });
            // Stopped while paused: the request is dropped unrecorded and unanswered.
            if (m_stop.load())
                return;
        }
        m_requests.push_back(request);
        // Reply runs before the ignore and mode checks, so a request that is silenced still
        // changes the controller model's state.
        reply = Reply(request);
        mode = m_mode;
        delay = m_delayMs;
        if (m_ignore > 0) {
            --m_ignore;
            mode = Silent;
        }
        // A scripted reply replaces the model's answer even when the model gave none, but Silent
        // still suppresses it and WrongSub still alters it.
        auto scripted = m_scripted.find({request.cmd, request.sub});
        if (scripted != m_scripted.end())
            reply = scripted->second;
    }
    // Wakes WaitForRequests callers and any pause waiting on m_changed.
    m_changed.notify_all();

    if (reply.empty() || mode == Silent)
        return;
    // Byte 3 is SUB in the 0x0A, LEN, CMD, SUB framing; a reply with SUB 0x3B goes out with 0x3C.
    if (mode == WrongSub && reply.size() >= 4)
        reply[3] = static_cast<uint8_t>(reply[3] + 1);
    // The sleep is on the reading thread, so nothing more is read from the tool's ring until it
    // ends.
    if (mode == Late)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    Produce(reply.data(), reply.size());
}

// The controller's answer to one request, nothing when it gives none (a
// packet without a SUB byte is no request it knows); updates the state it
// keeps. Called with m_lock held.
std::vector<uint8_t> InprocDaemon::Reply(const Request& r)
{
    if (r.raw.size() < 4)
        return {};
    SimAnswer answer;
    std::string note;
    if (!m_controller->Handle(r.cmd, r.sub, r.payload.data(), static_cast<int>(r.payload.size()), answer, note))
        return {};
    if (answer.m_Row->m_Op == OP_SET_BRANCH_INFO)
        m_branch.push_back(m_controller->m_ReportFormat);
    return answer.m_Packet;
}

// All or nothing: waits (up to 5 s) until the tool's receive thread has made
// room for the whole packet, so that a burst of injected points never leaves
// half a packet in the ring.
int InprocDaemon::Produce(const uint8_t* data, size_t count)
{
    // Serialises Handle's replies with injections from test threads and with Detach.
    std::lock_guard<std::mutex> lock(m_produceLock);
    if (m_d2u == nullptr)
        return 0;  // detached
    int32_t cap = __atomic_load_n(&m_d2u->m_Capacity, __ATOMIC_ACQUIRE);
    // A capacity outside 1..DataLimit() means a broken header; one slot always stays free, so with
    // 4096 at most 4095 bytes ever fit.
    if (cap <= 0 || cap > DataLimit() || count > static_cast<size_t>(cap - 1))
        return 0;
    bool broken = false;
    const bool room = WaitUntil(
        [&] {
            int32_t r = __atomic_load_n(&m_d2u->m_ReadIndex, __ATOMIC_ACQUIRE);
            int32_t w = __atomic_load_n(&m_d2u->m_WriteIndex, __ATOMIC_ACQUIRE);
            broken = r < 0 || r >= cap || w < 0 || w >= cap;  // a test broke the header on purpose
            // Free space is (r - w - 1 + cap) % cap; with cap 4096, r 10 and w 4000 that is 105,
            // and an empty ring (r == w) gives 4095.
            return broken || static_cast<size_t>((r - w - 1 + cap) % cap) >= count;
        },
        std::chrono::seconds(5), std::chrono::microseconds(200));
    // On timeout or a broken header nothing at all is written, so the reader never sees part of a
    // packet.
    if (broken || !room)
        return 0;
    return WrtieFifoBufferBounded(m_d2u, DataLimit(), reinterpret_cast<char*>(const_cast<uint8_t*>(data)),
                                  static_cast<int>(count));
}

void InprocDaemon::SetMode(Mode mode, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_mode = mode;
    m_delayMs = delayMs;
}

void InprocDaemon::PauseAt(uint8_t cmd)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pauseCmd = cmd;
}

bool InprocDaemon::Paused() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_paused;
}

void InprocDaemon::Resume()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pauseCmd = -1;  // a pause not reached yet is not made
        m_paused = false;
    }
    m_changed.notify_all();
}

void InprocDaemon::IgnoreNext(int n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ignore = n;
}

void InprocDaemon::SetReplyFor(uint8_t cmd, uint8_t sub, std::vector<uint8_t> raw)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripted[{cmd, sub}] = std::move(raw);
}

int InprocDaemon::InjectPoint(uint8_t status, uint16_t x, uint16_t y)
{
    // Status gets its top bit set and each coordinate is split into a high and a low 7-bit byte,
    // so only 14 bits survive; x 3000 becomes 0x17 (23) and 0x38 (56), as 23 * 128 + 56 = 3000.
    uint8_t packet[5] = {static_cast<uint8_t>(status | 0x80), static_cast<uint8_t>((x >> 7) & 0x7F),
                         static_cast<uint8_t>(x & 0x7F), static_cast<uint8_t>((y >> 7) & 0x7F),
                         static_cast<uint8_t>(y & 0x7F)};
    return Produce(packet, sizeof(packet));
}

int InprocDaemon::InjectBytes(const void* data, size_t count)
{
    return Produce(static_cast<const uint8_t*>(data), count);
}

std::vector<InprocDaemon::Request> InprocDaemon::Requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

size_t InprocDaemon::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests.size();
}

bool InprocDaemon::WaitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // False on timeout; woken by each request Handle records.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

void InprocDaemon::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the record is cleared: the parser state, the controller model and the branch history
    // stay.
    m_requests.clear();
}

std::vector<uint32_t> InprocDaemon::BranchHistory() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_branch;
}

tagCalInfo InprocDaemon::CalInfo() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_controller->m_CalInfo;
}

void InprocDaemon::SetCalInfo(const tagCalInfo& info)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_controller->m_CalInfo = info;
}

tagLinzInfo InprocDaemon::LinzInfo() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_controller->m_LinzInfo;
}

void InprocDaemon::SetLinzInfo(const tagLinzInfo& info)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_controller->m_LinzInfo = info;
}

tagrectinfo InprocDaemon::RectInfo() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_controller->m_RectInfo;
}

void InprocDaemon::SetRectInfo(const tagrectinfo& info)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_controller->m_RectInfo = info;
}

void InprocDaemon::SetScreenNo(uint8_t screen)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_controller->m_ScreenNo = screen;
}

uint16_t InprocDaemon::Eeprom(int address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // An address outside the image reads as 0 here, and SetEeprom ignores it.
    return address >= 0 && address < SIM_EEPROM_WORDS ? m_controller->m_Eeprom[address] : 0;
}

void InprocDaemon::SetEeprom(int address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (address >= 0 && address < SIM_EEPROM_WORDS)
        m_controller->m_Eeprom[address] = value;
}

int InprocDaemon::SyncCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_controller->m_SyncCount;
}
