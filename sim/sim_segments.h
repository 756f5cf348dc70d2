// The shared memory that the simulator publishes, as the daemon does: the
// device table and, per device, the two FIFO segments with their ring headers
// set up. The simulator creates every one of them itself (it refuses to take
// over a segment that exists already) and removes them all when it ends.
#ifndef SIM_SIM_SEGMENTS_H
#define SIM_SIM_SEGMENTS_H

#include <cstdint>
#include <string>

#include "port/devtable.h"
#include "port/fifo.h"
#include "sim/sim_options.h"

struct SimFifoSegment {
    int m_ShmID = -1;
    void* m_Address = nullptr;
    int32_t m_Key = 0;
    uint32_t m_Size = 0;

    tagPortFIFO* Ring() const { return static_cast<tagPortFIFO*>(m_Address); }
    // The data bytes the segment really holds after the ring header.
    int32_t DataLimit() const { return static_cast<int32_t>(m_Size) - FIFO_HEADER_SIZE; }
};

class CSimSegments {
public:
    CSimSegments() = default;
    ~CSimSegments();
    CSimSegments(const CSimSegments&) = delete;
    CSimSegments& operator=(const CSimSegments&) = delete;

    // Creates the FIFO segments and the device table for the options' devices
    // and fills the table. 1 on success; 0 with a message, everything created
    // so far removed again. When segments it needs exist already, the message
    // names every one of them and the ipcrm command that removes them.
    int Create(const SimOptions& options, std::string& error);

    // Detaches and removes everything that Create made. Safe to call twice.
    void Remove();

    tagDVTable* m_pTable = nullptr;
    int m_TableID = -1;
    int m_DeviceCount = 0;
    SimFifoSegment m_User2Daemon[SIM_MAX_DEVICES];
    SimFifoSegment m_Daemon2User[SIM_MAX_DEVICES];

private:
    // 1 on success; 0 with a message, or with inUse set to the key when a
    // segment with that key exists already.
    int CreateFifo(SimFifoSegment& fifo, int32_t key, uint32_t size, const char* what, int32_t& inUse,
                   std::string& error);
};


#endif
