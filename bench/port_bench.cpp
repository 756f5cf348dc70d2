// Figures of the controller port's packet parser, printed: its throughput in
// MB/s over a stream of point and reply packets fed in the receive thread's
// 64-byte reads, and the heap allocations the parse made (none are
// expected: the receive thread's loop allocates nothing). Allocations are
// counted by the interposed malloc, whoever makes them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/malloc_count.h"
#include "port/port.h"

namespace {

using Clock = std::chrono::steady_clock;

int CountPoint(void* counter, unsigned long, unsigned long)
{
    ++*static_cast<long*>(counter);
    return 0;
}

int CountCmd(void* counter, unsigned long, void*)
{
    ++*static_cast<long*>(counter);
    return 0;
}

}  // namespace

int main()
{
    // Four point packets and one 24-byte reply, repeated.
    std::vector<uint8_t> stream;
    while (stream.size() < (1u << 20)) {
        for (int i = 0; i < 4; ++i) {
            uint8_t p[5] = {0x81, static_cast<uint8_t>(i), 0x10, 0x20, 0x30};
            stream.insert(stream.end(), p, p + 5);
        }
        uint8_t reply[28] = {0x0A, 0x1A, 0x00, 0x37};
        stream.insert(stream.end(), reply, reply + 28);
    }
    CPort port;
    long points = 0, cmds = 0;
    CHook* pointHook = port.RegisterHookCmd(&points, CountPoint);
    CHook* cmdHook = port.RegisterHookCmd(&cmds, 0x00, 0x37, CountCmd);

    const long allocationsBefore = MallocCount();
    size_t bytes = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < 1.0) {
        for (size_t at = 0; at < stream.size(); at += RX_READ_SIZE) {
            const int n = static_cast<int>(std::min<size_t>(RX_READ_SIZE, stream.size() - at));
            port.ParseInputAndDispatch(reinterpret_cast<char*>(stream.data() + at), n);
        }
        bytes += stream.size();
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const long allocations = MallocCount() - allocationsBefore;
    std::printf("parser: %.1f MB/s in 64-byte reads, %ld packets, %ld heap allocations\n", bytes / elapsed / 1e6,
                points + cmds, allocations);
    port.UnRegisterHookCmd(cmdHook);
    port.UnRegisterHookCmd(pointHook);
    return 0;
}
