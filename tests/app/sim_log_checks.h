// Reading the substitute daemon's log in the front end's tests.
#ifndef TESTS_APP_SIM_LOG_CHECKS_H
#define TESTS_APP_SIM_LOG_CHECKS_H

#include <cstdint>
#include <vector>

#include "tests/support/sim_process.h"

// True for a SetBranchInfo request (00 3D); *word is then its report-format word.
inline bool SetBranchWord(const SimLogEntry& e, uint32_t* word)
{
    const std::vector<uint8_t> p = e.Payload();
    if (e.m_Kind != SimLogEntry::REQUEST || e.Cmd() != 0x00 || e.Sub() != 0x3D || p.size() != 4)
        return false;
    *word = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    return true;
}

// A SetBranchInfo request carrying this report-format word.
inline bool IsSetBranch(const SimLogEntry& e, uint32_t word)
{
    uint32_t sent = 0;
    return SetBranchWord(e, &sent) && sent == word;
}

inline int CountSetBranch(const std::vector<SimLogEntry>& log, uint32_t word)
{
    int n = 0;
    for (const SimLogEntry& e : log)
        n += IsSetBranch(e, word);
    return n;
}

// The report-format words of the SetBranchInfo requests from log entry
// `from` on, in order.
inline std::vector<uint32_t> FormatWords(const std::vector<SimLogEntry>& log, size_t from = 0)
{
    std::vector<uint32_t> words;
    uint32_t word = 0;
    for (size_t i = from; i < log.size(); ++i)
        if (SetBranchWord(log[i], &word))
            words.push_back(word);
    return words;
}

// A screen sets its report format once at the start of its run and once
// more when its window is up and holds the keyboard: only then does a key
// press reach the screen.
inline bool WaitForScreenReady(const SimProcess& sim, uint32_t format, int timeoutMs = 15000)
{
    return sim.WaitFor([format](const std::vector<SimLogEntry>& log) { return CountSetBranch(log, format) >= 2; },
                       timeoutMs);
}

#endif
