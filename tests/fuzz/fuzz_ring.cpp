// Runs the ring operations on a segment-sized buffer whose header holds
// arbitrary values, as a hostile or broken daemon could leave it. Nothing may
// be read or written outside the buffer, and a sane header stays sane.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/fifo.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool Sane(const tagPortFIFO* ring, int32_t dataLimit)
{
    return ring->m_Capacity > 0 && ring->m_Capacity <= dataLimit && ring->m_ReadIndex >= 0 &&
           ring->m_ReadIndex < ring->m_Capacity && ring->m_WriteIndex >= 0 &&
           ring->m_WriteIndex < ring->m_Capacity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    int32_t dataLimit = input.ConsumeIntegralInRange<int32_t>(0, 256);
    // Exactly the segment: the address sanitizer catches any byte beyond it.
    size_t bytes = FIFO_HEADER_SIZE + static_cast<size_t>(dataLimit);
    tagPortFIFO* ring = static_cast<tagPortFIFO*>(std::malloc(bytes));
    std::memset(ring, 0, bytes);
    if (input.ConsumeBool()) {
        ring->m_Capacity = input.ConsumeIntegral<int32_t>();
        ring->m_ReadIndex = input.ConsumeIntegral<int32_t>();
        ring->m_WriteIndex = input.ConsumeIntegral<int32_t>();
    } else {
        // A plausible header, often sane, sometimes just off.
        ring->m_Capacity = input.ConsumeIntegralInRange<int32_t>(-1, dataLimit + 1);
        ring->m_ReadIndex = input.ConsumeIntegralInRange<int32_t>(-1, dataLimit + 1);
        ring->m_WriteIndex = input.ConsumeIntegralInRange<int32_t>(-1, dataLimit + 1);
    }
    bool sane = Sane(ring, dataLimit);
    char buf[300];
    std::memset(buf, 0x5A, sizeof(buf));

    while (input.remaining_bytes() > 0) {
        int count = input.ConsumeIntegralInRange<int>(-2, 300);
        int n = 0;
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: n = WrtieFifoBufferBounded(ring, dataLimit, buf, count); break;
        case 1: n = ReadFifoBufferBounded(ring, dataLimit, buf, count); break;
        case 2: n = PurgeFifoBufferBounded(ring, dataLimit, count); break;
        case 3: n = WriteFifoBounded(ring, dataLimit, static_cast<char>(count)); break;
        case 4: n = ReadFifoBounded(ring, dataLimit, buf); break;
        case 5: n = IsFifoEmptyBounded(ring, dataLimit) + IsFifoFullBounded(ring, dataLimit); break;
        case 6: ring->m_Capacity = input.ConsumeIntegral<int32_t>(); sane = Sane(ring, dataLimit); break;
        default: ring->m_WriteIndex = input.ConsumeIntegral<int32_t>(); sane = Sane(ring, dataLimit); break;
        }
        Check(n >= 0 && n <= (count > 2 ? count : 2));
        if (sane)
            Check(Sane(ring, dataLimit));
    }
    std::free(ring);
    return 0;
}
