// The FIFO ring. The indices live in memory shared with the daemon's process
// and are accessed as 32-bit atomics: a producer stores the data byte and then
// publishes the advanced write index with release order; a consumer loads the
// write index with acquire order before it copies, and publishes the read
// index with release order after it has copied. An advanced index is stored
// once, already wrapped.
#include "port/fifo.h"

namespace {

inline int32_t LoadAcquire(int32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

inline void StoreRelease(int32_t* p, int32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// The capacity the ring may be used with, or 0 when the header makes it inert
// (no data bytes, or more than the segment holds).
inline int32_t UsableCapacity(tagPortFIFO* ring, int32_t dataLimit)
{
    int32_t cap = __atomic_load_n(&ring->m_Capacity, __ATOMIC_ACQUIRE);
    if (cap <= 0 || cap > dataLimit)
        return 0;
    return cap;
}

inline bool IndexValid(int32_t index, int32_t cap)
{
    return index >= 0 && index < cap;
}

// Reads the header once: false when the ring is inert (unusable capacity, or
// an index outside 0..capacity-1), else its capacity and both indices.
inline bool LoadHeader(tagPortFIFO* ring, int32_t dataLimit, int32_t& cap, int32_t& r, int32_t& w)
{
    cap = UsableCapacity(ring, dataLimit);
    if (cap == 0)
        return false;
    r = LoadAcquire(&ring->m_ReadIndex);
    w = LoadAcquire(&ring->m_WriteIndex);
    return IndexValid(r, cap) && IndexValid(w, cap);
}

inline int32_t Advance(int32_t index, int32_t cap)
{
    return index + 1 >= cap ? 0 : index + 1;
}

}  // namespace

extern "C" {

int IsFifoEmptyBounded(tagPortFIFO* ring, int32_t dataLimit)
{
    int32_t cap, r, w;
    if (!LoadHeader(ring, dataLimit, cap, r, w))
        return 1;
    return r == w ? 1 : 0;
}

int FifoFreeBytesBounded(tagPortFIFO* ring, int32_t dataLimit)
{
    int32_t cap, r, w;
    if (!LoadHeader(ring, dataLimit, cap, r, w))
        return 0;
    // One byte always stays free, so that a full ring and an empty one differ.
    return (r - w - 1 + cap) % cap;
}

int32_t FifoConsumerMarkBounded(tagPortFIFO* ring, int32_t dataLimit, int32_t* readIndex, int32_t* pending)
{
    int32_t cap, r, w;
    if (!LoadHeader(ring, dataLimit, cap, r, w))
        return 0;
    *readIndex = r;
    *pending = (w - r + cap) % cap;
    return cap;
}

int IsFifoFullBounded(tagPortFIFO* ring, int32_t dataLimit)
{
    int32_t cap, r, w;
    if (!LoadHeader(ring, dataLimit, cap, r, w))
        return 1;
    return Advance(w, cap) == r ? 1 : 0;
}

int WriteFifoBounded(tagPortFIFO* ring, int32_t dataLimit, char byte)
{
    int32_t cap, r, w;
    if (!LoadHeader(ring, dataLimit, cap, r, w))
        return 0;
    int32_t next = Advance(w, cap);
    if (next == r)
        return 0;
    ring->m_Data[w] = byte;
    StoreRelease(&ring->m_WriteIndex, next);
    return 1;
}

int ReadFifoBounded(tagPortFIFO* ring, int32_t dataLimit, char* byte)
{
    int32_t cap, r, w;
    if (!LoadHeader(ring, dataLimit, cap, r, w) || r == w)
        return 0;
    *byte = ring->m_Data[r];
    StoreRelease(&ring->m_ReadIndex, Advance(r, cap));
    return 1;
}

int WrtieFifoBufferBounded(tagPortFIFO* ring, int32_t dataLimit, char* data, int count)
{
    int n = 0;
    while (n < count && WriteFifoBounded(ring, dataLimit, data[n]))
        ++n;
    return n;
}

int ReadFifoBufferBounded(tagPortFIFO* ring, int32_t dataLimit, char* data, int count)
{
    int n = 0;
    // The write index is read afresh for every byte, so bytes the producer
    // adds meanwhile are taken as well.
    while (n < count && ReadFifoBounded(ring, dataLimit, &data[n]))
        ++n;
    return n;
}

int PurgeFifoBufferBounded(tagPortFIFO* ring, int32_t dataLimit, int count)
{
    if (count <= 0)
        return 0;
    int32_t cap, r, w;
    if (!LoadHeader(ring, dataLimit, cap, r, w) || r == w)
        return 1;

    // Advance a private copy and store it once at the end.
    int discarded = 0;
    for (;;) {
        r = Advance(r, cap);
        ++discarded;
        if (discarded == count) {
            StoreRelease(&ring->m_ReadIndex, r);
            return 0;
        }
        int32_t capNow = UsableCapacity(ring, dataLimit);
        w = LoadAcquire(&ring->m_WriteIndex);
        if (capNow == 0 || r == w || !IndexValid(w, capNow)) {
            StoreRelease(&ring->m_ReadIndex, r);
            return 1;
        }
    }
}

int IsFifoEmpty(tagPortFIFO* ring)
{
    return IsFifoEmptyBounded(ring, FIFO_NO_LIMIT);
}

int IsFifoFull(tagPortFIFO* ring)
{
    return IsFifoFullBounded(ring, FIFO_NO_LIMIT);
}

int WriteFifo(tagPortFIFO* ring, char byte)
{
    return WriteFifoBounded(ring, FIFO_NO_LIMIT, byte);
}

int ReadFifo(tagPortFIFO* ring, char* byte)
{
    return ReadFifoBounded(ring, FIFO_NO_LIMIT, byte);
}

int WrtieFifoBuffer(tagPortFIFO* ring, char* data, int count)
{
    return WrtieFifoBufferBounded(ring, FIFO_NO_LIMIT, data, count);
}

int ReadFifoBuffer(tagPortFIFO* ring, char* data, int count)
{
    return ReadFifoBufferBounded(ring, FIFO_NO_LIMIT, data, count);
}

int PurgeFifoBuffer(tagPortFIFO* ring, int count)
{
    return PurgeFifoBufferBounded(ring, FIFO_NO_LIMIT, count);
}

}  // extern "C"
