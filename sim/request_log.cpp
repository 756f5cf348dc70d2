/*
 * Writes timestamped lines of the exchange to one file, times counted from the log's construction.
 * Until Open succeeds every call does nothing.
 */
#include "sim/request_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

double MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 500000000 ns give 2500.0 ms; the monotonic clock is not moved by changes to the wall
    // clock.
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

CRequestLog::CRequestLog() : m_File(nullptr), m_StartMs(MonotonicMs()) {}

CRequestLog::~CRequestLog()
{
    if (m_File)
        std::fclose(m_File);
}

int CRequestLog::Open(const std::string& path, std::string& error)
{
    // "w" empties an existing log. On failure the file already open stays in use.
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        error = "cannot open log file " + path + ": " + std::strerror(errno);
        return 0;
    }
    // The old file is closed only once the new one is open.
    if (m_File)
        std::fclose(m_File);
    m_File = f;
    return 1;
}

double CRequestLog::Seconds() const
{
    return (MonotonicMs() - m_StartMs) / 1000.0;
}

void CRequestLog::Packet(const char* tag, const uint8_t* data, int len)
{
    if (!m_File)
        return;
    // Three decimals show milliseconds.
    std::fprintf(m_File, "%.3f %s", Seconds(), tag);
    if (len >= 1)
        std::fprintf(m_File, " %02X", data[0]);
    // A one-byte packet shows "--" for SUB; with len 0 only "--" follows the tag.
    if (len >= 2)
        std::fprintf(m_File, " %02X", data[1]);
    else
        std::fprintf(m_File, " --");
    for (int i = 2; i < len; ++i)
        std::fprintf(m_File, " %02X", data[i]);
    std::fputc('\n', m_File);
    // Flushed per line, so a reader sees each line as soon as it is written.
    std::fflush(m_File);
}

void CRequestLog::Request(const uint8_t* data, int len)
{
    Packet("REQ", data, len);
}

void CRequestLog::Reply(const uint8_t* data, int len)
{
    Packet("REP", data, len);
}

void CRequestLog::Event(const std::string& text)
{
    if (!m_File)
        return;
    std::fprintf(m_File, "%.3f EVT %s\n", Seconds(), text.c_str());
    std::fflush(m_File);
}
