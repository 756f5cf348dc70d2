// The simulator's log: one line for every request received, every answer
// sent and every event of note, so that a test (or a person) can follow the
// exchange. Each line is written and flushed at once:
//
//   <seconds since start> REQ <CMD> <SUB> [payload bytes]
//   <seconds since start> REP <CMD> <SUB> [payload bytes]
//   <seconds since start> EVT <text>
//
// CMD, SUB and payload bytes are two hexadecimal digits each, separated by
// blanks; a packet without a SUB byte shows "--" in its place.
#ifndef SIM_REQUEST_LOG_H
#define SIM_REQUEST_LOG_H

#include <cstdint>
#include <cstdio>
#include <string>

class CRequestLog {
public:
    CRequestLog();
    ~CRequestLog();
    CRequestLog(const CRequestLog&) = delete;
    CRequestLog& operator=(const CRequestLog&) = delete;

    // Starts a new log file; 1 when it could be opened.
    int Open(const std::string& path, std::string& error);

    // data: from CMD on; len: the packet's LEN (CMD, SUB and payload).
    void Request(const uint8_t* data, int len);
    void Reply(const uint8_t* data, int len);
    void Event(const std::string& text);

private:
    void Packet(const char* tag, const uint8_t* data, int len);
    double Seconds() const;

    FILE* m_File;
    double m_StartMs;
};

// Milliseconds on the monotonic clock.
double MonotonicMs();

#endif
