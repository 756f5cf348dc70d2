// An in-process stand-in for the Tessiva daemon, for tests.
//
// In the current IPC namespace (tests run in one of their own) it publishes
// the device table (key 20100104) with one device and creates that device's
// two FIFO segments with proper ring headers. A thread consumes the
// tool-to-daemon ring, parses the command packets, records each one and
// answers it through the substitute daemon's controller model
// (sim/sim_controller.h), the same one tessiva-sim answers with: corners,
// linearisation, area, screen number and the 64-word EEPROM image (factory
// contents to start with), plus the history of report-format words. A request
// that controller leaves unanswered (an unknown one, a Set too short for its
// record, an EEPROM address beyond the image) gets no reply here either.
// Tests can inject point packets or raw bytes, script a reply (which also
// answers what the controller would not), and make it stay silent, answer
// late or answer with a wrong SUB byte, or stop reading the tool's ring for a
// while, as a daemon that stalls does; and it can leave its segments, as a
// daemon that dies or ends does.
//
//   InprocDaemon daemon;                       // table + segments + thread
//   CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
//   port.Open(); port.StartReadThread();
//   port.SetBranchInfo(&fmt);
//   daemon.Requests()[0].cmd == 0x00, .sub == 0x3D
//
// The destructor stops the thread and removes every segment it created.
#ifndef TESTS_SUPPORT_INPROC_DAEMON_H
#define TESTS_SUPPORT_INPROC_DAEMON_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "port/port.h"

class CSimController;

class InprocDaemon {
public:
    struct Config {
        int32_t user2DaemonKey = 0x54530001;
        int32_t daemon2UserKey = 0x54530002;
        uint32_t segmentSize = 12 + 4096;  // ring capacity = segmentSize - 12
        const char* nodeName = "/dev/hidraw0";
        bool publishTable = true;          // create and fill the device table
        int deviceCount = 1;
        int slot = 0;
        bool startThread = true;
    };

    // How requests are answered.
    enum Mode {
        Answer,    // at once, as the controller would
        Silent,    // recorded, never answered
        Late,      // answered after the delay given to SetMode
        WrongSub   // answered with the right CMD and SUB + 1
    };

    // One command packet received from the tool.
    struct Request {
        uint8_t cmd = 0;
        uint8_t sub = 0;
        std::vector<uint8_t> payload;  // the bytes after SUB
        std::vector<uint8_t> raw;      // 0x0A, LEN, CMD, SUB, payload
    };

    InprocDaemon();
    explicit InprocDaemon(const Config& config);
    ~InprocDaemon();
    InprocDaemon(const InprocDaemon&) = delete;
    InprocDaemon& operator=(const InprocDaemon&) = delete;

    bool ok() const { return m_ok; }
    void Start();  // the answering thread (started by the constructor unless told not to)
    void Stop();

    tagShareInfo* User2DaemonInfo() { return &m_u2dInfo; }
    tagShareInfo* Daemon2UserInfo() { return &m_d2uInfo; }
    tagPortFIFO* User2DaemonRing() { return m_u2d; }  // the daemon's own attachment
    tagPortFIFO* Daemon2UserRing() { return m_d2u; }

    void SetMode(Mode mode, int delayMs = 0);
    // The next n requests are recorded but not answered.
    void IgnoreNext(int n);
    // Requests with this CMD and SUB are answered with exactly these bytes.
    void SetReplyFor(uint8_t cmd, uint8_t sub, std::vector<uint8_t> raw);
    // The next request with this CMD stops the stand-in before it is handled:
    // from then on it reads nothing from the tool's ring (which fills) until
    // Resume, which handles that request and reads on. A Resume before the
    // pause was reached calls it off.
    void PauseAt(uint8_t cmd);
    bool Paused() const;
    void Resume();

    // Leaves both FIFO segments as a daemon that dies does: the thread stops
    // and the stand-in's attachments go, the segments stay (the destructor
    // removes them). Nothing is read, answered or injected from then on.
    void Detach();
    // Marks both segments for removal, as a daemon that ends removes them;
    // its attachments stay, and so does its thread.
    void MarkForRemoval();

    // Into the daemon-to-tool ring, whole: waits up to 5 s for room. The
    // number of bytes written: all of them, or 0 when there was no room.
    int InjectPoint(uint8_t status, uint16_t x, uint16_t y);
    int InjectBytes(const void* data, size_t count);

    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    bool WaitForRequests(size_t count, int timeoutMs) const;
    void ClearRequests();

    // Controller state.
    std::vector<uint32_t> BranchHistory() const;
    tagCalInfo CalInfo() const;
    void SetCalInfo(const tagCalInfo& info);
    tagLinzInfo LinzInfo() const;
    void SetLinzInfo(const tagLinzInfo& info);
    tagrectinfo RectInfo() const;
    void SetRectInfo(const tagrectinfo& info);
    void SetScreenNo(uint8_t screen);
    uint16_t Eeprom(int address) const;
    void SetEeprom(int address, uint16_t value);
    int SyncCount() const;

private:
    void Run();
    void Consume(uint8_t byte);
    void Handle(const Request& request);
    std::vector<uint8_t> Reply(const Request& request);
    int Produce(const uint8_t* data, size_t count);
    static void* Attach(int32_t key, uint32_t size, int& id);
    // Data bytes the segments hold after the ring header: tests may break a
    // header on purpose, and the stand-in never goes beyond its segment.
    int32_t DataLimit() const { return static_cast<int32_t>(m_config.segmentSize - FIFO_HEADER_SIZE); }

    Config m_config;
    bool m_ok = false;
    int m_tableID = -1;
    int m_u2dID = -1;
    int m_d2uID = -1;
    tagDVTable* m_table = nullptr;
    tagPortFIFO* m_u2d = nullptr;
    tagPortFIFO* m_d2u = nullptr;
    tagShareInfo m_u2dInfo{};
    tagShareInfo m_d2uInfo{};

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_produceLock;

    // Parser state (the thread's own).
    int m_state = 0;
    int m_len = 0;
    std::vector<uint8_t> m_body;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Request> m_requests;
    Mode m_mode = Answer;
    int m_delayMs = 0;
    int m_ignore = 0;
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> m_scripted;
    int m_pauseCmd = -1;  // the CMD that pauses, -1 for none
    bool m_paused = false;
    std::vector<uint32_t> m_branch;
    std::unique_ptr<CSimController> m_controller;  // the controller model, used under m_lock
};

#endif
