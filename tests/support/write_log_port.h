// A port that keeps a log of its writes, for tests: the bytes each Write was
// given and how many of them went into the tool-to-daemon ring. A test may
// also act right after a write, on the requesting thread and still under the
// port lock, as the daemon or the receive thread could at that very moment.
//
//   WriteLogPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
//   port.AfterWrite([&](size_t index, const WriteLogPort::Entry&) { if (index == 2) daemon.Start(); });
//   port.Open(); port.StartReadThread();
//   ... requests ...
//   for (const WriteLogPort::Entry& e : port.Writes()) e.m_Written ...
#ifndef TESTS_SUPPORT_WRITE_LOG_PORT_H
#define TESTS_SUPPORT_WRITE_LOG_PORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "port/port.h"

class WriteLogPort : public CPort {
public:
    struct Entry {
        std::vector<uint8_t> m_Bytes;  // what Write was given
        int m_Written = 0;             // what it returned
        bool Whole() const { return m_Written == static_cast<int>(m_Bytes.size()); }
    };
    // Called after each write with its place in the log (0 for the first).
    using AfterWriteFn = std::function<void(size_t index, const Entry& entry)>;

    WriteLogPort(tagShareInfo* user2Daemon, tagShareInfo* daemon2User);
    // Stops the receive thread while this class's part still stands (the
    // thread reads through the virtual Read); the goodbye request goes into
    // the log as well, after the test's own.
    ~WriteLogPort() override;

    int Write(void* data, int count) override;

    // Set before the port is used.
    void AfterWrite(AfterWriteFn fn) { m_AfterWrite = std::move(fn); }

    std::vector<Entry> Writes() const;
    // Some write did not go in whole.
    bool AnyWriteNotWhole() const;

private:
    mutable std::mutex m_LogLock;
    std::vector<Entry> m_Log;
    AfterWriteFn m_AfterWrite;
};

#endif
