// The simulator in a child process and the tool's own port on its device, in
// the test process: the two sides of the daemon's interface as they meet in
// the field.
#ifndef TESTS_SIM_SIM_PORT_RIG_H
#define TESTS_SIM_SIM_PORT_RIG_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/port.h"
#include "tests/support/sim_process.h"

// The share records of a device as the simulator publishes it by default.
inline void DefaultRecords(tagShareInfo& u2d, tagShareInfo& d2u, const char* node = "/dev/ttyS0")
{
    std::memset(&u2d, 0, sizeof u2d);
    std::memset(&d2u, 0, sizeof d2u);
    u2d.m_ShmKey = 20100105;
    d2u.m_ShmKey = 20100106;
    u2d.m_ShmSize = d2u.m_ShmSize = 4108;
    std::strcpy(u2d.m_NodeName, node);
    std::strcpy(d2u.m_NodeName, node);
}

// The index of the first event line that contains text, from index from on;
// -1 when there is none.
inline int EventAt(const std::vector<SimLogEntry>& log, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].m_Kind == SimLogEntry::EVENT && log[i].m_Text.find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

class SimPortRig {
public:
    ~SimPortRig() { Close(); }

    // Starts the simulator and opens a port on the device it publishes, the
    // way the tool's dialog does: from slot 0 of the device table.
    ::testing::AssertionResult Start(const std::vector<std::string>& args = {})
    {
        if (!m_Sim.Start(args))
            return ::testing::AssertionFailure() << "the simulator did not start: " << m_Sim.Stderr();
        char name[64] = {};
        tagShareInfo u2d, d2u;
        if (CPort::GetNumsOfDevices() != 1 || CPort::GetDevice(0, name, sizeof name, &u2d, &d2u) != 1)
            return ::testing::AssertionFailure() << "no usable device in the table";
        OpenPort(u2d, d2u);
        return ::testing::AssertionSuccess();
    }

    void OpenPort(tagShareInfo& u2d, tagShareInfo& d2u)
    {
        m_Port = new CPort(&u2d, &d2u);
        m_Port->Open();
        m_Port->StartReadThread();
    }

    // Puts the faults aside first, so that the port's goodbye request is answered.
    void Close()
    {
        if (m_Port && m_Sim.Running()) {
            const size_t from = m_Sim.LogLines().size();
            m_Sim.Send("fault none");
            m_Sim.WaitForLog("faults: none", 10000, from);
        }
        delete m_Port;
        m_Port = nullptr;
        m_Sim.Stop();
    }

    // Waits until the simulator has applied a fault command.
    bool Fault(const std::string& words)
    {
        const size_t from = m_Sim.LogLines().size();
        return m_Sim.Send("fault " + words) && m_Sim.WaitForLog("faults: ", 10000, from);
    }

    // The log entries of one kind.
    std::vector<SimLogEntry> Entries(SimLogEntry::Kind kind) const
    {
        std::vector<SimLogEntry> out;
        for (const SimLogEntry& e : m_Sim.Log())
            if (e.m_Kind == kind)
                out.push_back(e);
        return out;
    }

    SimProcess m_Sim;
    CPort* m_Port = nullptr;
};

#endif
