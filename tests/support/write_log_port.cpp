/*
 * Passes each Write on to CPort and records the given bytes and the returned count in a log
 * guarded by m_LogLock. It then calls the AfterWrite hook with the entry's index. Writes copies
 * the log, and AnyWriteNotWhole scans it, under the same lock.
 */
#include "tests/support/write_log_port.h"

WriteLogPort::WriteLogPort(tagShareInfo* user2Daemon, tagShareInfo* daemon2User) : CPort(user2Daemon, daemon2User) {}

WriteLogPort::~WriteLogPort()
{
    StopReadThread();
}

int WriteLogPort::Write(void* data, int count)
{
    const int written = CPort::Write(data, count);
    Entry entry;
    // With count at 0 or below m_Bytes stays empty, so Whole holds only when Write returned 0.
    if (count > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        entry.m_Bytes.assign(bytes, bytes + count);
    }
    entry.m_Written = written;
    size_t index;
    {
        std::lock_guard<std::mutex> lock(m_LogLock);
        index = m_Log.size();
        m_Log.push_back(entry);
    }
    // The hook runs after the lock is released, so it may call Writes without deadlocking on
    // m_LogLock.
    if (m_AfterWrite)
        m_AfterWrite(index, entry);
    return written;
}

std::vector<WriteLogPort::Entry> WriteLogPort::Writes() const
{
    std::lock_guard<std::mutex> lock(m_LogLock);
    return m_Log;
}

bool WriteLogPort::AnyWriteNotWhole() const
{
    std::lock_guard<std::mutex> lock(m_LogLock);
    for (const Entry& e : m_Log)
        if (!e.Whole())
            return true;
    return false;
}
