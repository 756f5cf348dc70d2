// The byte ring at the start of every FIFO segment. One producer and one
// consumer in two processes share it without a lock: only the producer moves
// the write index, only the consumer the read index, and one byte is always
// kept free so that equal indices mean empty.
//
// The header comes from another process and is not trusted: every index is
// checked against the capacity each time it is read, and a ring whose header
// breaks the rules (capacity <= 0, an index outside 0..capacity-1, or, for the
// *Bounded forms, a capacity larger than the data area of the segment) is
// inert: it counts as empty and full, and nothing outside the ring is touched.
#ifndef PORT_FIFO_H
#define PORT_FIFO_H

#include <cstdint>

struct tagPortFIFO {
    int32_t m_ReadIndex;   // next byte the consumer takes
    int32_t m_WriteIndex;  // position the producer fills next
    int32_t m_Capacity;    // number of data bytes; written only by the segment's creator
    char m_Data[];         // m_Capacity bytes
};

enum { FIFO_HEADER_SIZE = 12 };
static_assert(sizeof(tagPortFIFO) == FIFO_HEADER_SIZE, "the ring header is three 32-bit fields");

// No limit beyond the ring's own capacity: for the plain forms below.
enum : int32_t { FIFO_NO_LIMIT = INT32_MAX - FIFO_HEADER_SIZE };

extern "C" {

int IsFifoEmpty(tagPortFIFO* ring);
int IsFifoFull(tagPortFIFO* ring);
int WriteFifo(tagPortFIFO* ring, char byte);
int ReadFifo(tagPortFIFO* ring, char* byte);
// Queues up to count bytes; the rest is dropped when the ring fills. A caller
// whose bytes must arrive whole (a request) first looks at the room with
// FifoFreeBytesBounded.
int WrtieFifoBuffer(tagPortFIFO* ring, char* data, int count);
// Takes up to count bytes, following the producer while it adds more.
int ReadFifoBuffer(tagPortFIFO* ring, char* data, int count);
// Discards up to count pending bytes. 1 when the ring was found empty (fewer
// than count discarded), 0 when count bytes were discarded or count <= 0.
int PurgeFifoBuffer(tagPortFIFO* ring, int count);

// The same operations for a ring whose segment holds dataLimit bytes after
// the header: a capacity above dataLimit makes the ring inert.
int IsFifoEmptyBounded(tagPortFIFO* ring, int32_t dataLimit);
int IsFifoFullBounded(tagPortFIFO* ring, int32_t dataLimit);
int WriteFifoBounded(tagPortFIFO* ring, int32_t dataLimit, char byte);
int ReadFifoBounded(tagPortFIFO* ring, int32_t dataLimit, char* byte);
int WrtieFifoBufferBounded(tagPortFIFO* ring, int32_t dataLimit, char* data, int count);
int ReadFifoBufferBounded(tagPortFIFO* ring, int32_t dataLimit, char* data, int count);
int PurgeFifoBufferBounded(tagPortFIFO* ring, int32_t dataLimit, int count);
// The bytes a producer can queue now without dropping any: 0 to
// capacity - 1, and 0 for an inert ring.
int FifoFreeBytesBounded(tagPortFIFO* ring, int32_t dataLimit);
// Where the consumer stands, for a producer that watches whether it takes
// anything: the capacity (0 for an inert ring, and then nothing else is
// stored), the read index and the bytes pending, read at one look.
int32_t FifoConsumerMarkBounded(tagPortFIFO* ring, int32_t dataLimit, int32_t* readIndex, int32_t* pending);

}

#endif
