// Reading the substitute daemon's log in the front end's tests.
#ifndef TESTS_APP_SIM_LOG_CHECKS_H
#define TESTS_APP_SIM_LOG_CHECKS_H

#include <cstdint>
#include <vector>

#include "support/sim_process.h"

// A SetBranchInfo request (00 3D) carrying this report-format word.
inline bool IsSetBranch(const SimLogEntry& e, uint32_t word)
{
    const std::vector<uint8_t> p = e.Payload();
    return e.m_Kind == SimLogEntry::REQUEST && e.Cmd() == 0x00 && e.Sub() == 0x3D && p.size() == 4 &&
           (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24) == word;
}

inline int CountSetBranch(const std::vector<SimLogEntry>& log, uint32_t word)
{
    int n = 0;
    for (const SimLogEntry& e : log)
        n += IsSetBranch(e, word);
    return n;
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
