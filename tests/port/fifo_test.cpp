// The FIFO ring, in a real System V segment.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "port/fifo.h"

namespace {

// A private segment holding a ring with some guard bytes after its data area.
class Ring {
public:
    // Number of guard bytes placed after the data area. They are filled with 0xA5, so a write
    // outside the ring shows up as a changed pattern.
    static constexpr int kGuard = 64;

    // The capacity written into the header can differ from the data bytes actually mapped. For
    // example, Ring(INT32_MAX, 32) maps only header + 32 + 64 bytes while the header claims
    // INT32_MAX, which is how the hostile-header cases are built. With dataBytes left at -1, the
    // data area equals the capacity.
    explicit Ring(int32_t capacity, int32_t dataBytes = -1)
    {
        m_data = dataBytes < 0 ? capacity : dataBytes;
        // IPC_PRIVATE always creates a new segment that no other process can look up by key. Mode
        // 0600 limits it to the owner.
        m_id = shmget(IPC_PRIVATE, static_cast<size_t>(FIFO_HEADER_SIZE + m_data + kGuard), IPC_CREAT | 0600);
        m_ring = static_cast<tagPortFIFO*>(shmat(m_id, nullptr, 0));
        // Zero-filling the whole segment starts both indices at 0. The guard pattern is written
        // only after this, and the capacity is set last so the memset cannot clear it.
        std::memset(m_ring, 0, static_cast<size_t>(FIFO_HEADER_SIZE + m_data + kGuard));
        std::memset(m_ring->m_Data + m_data, 0xA5, kGuard);
        m_ring->m_Capacity = capacity;
    }
    // Detach first, then mark for removal. The segment is freed once its last attachment is gone.
    ~Ring()
    {
        shmdt(m_ring);
        shmctl(m_id, IPC_RMID, nullptr);
    }
    tagPortFIFO* operator->() { return m_ring; }
    tagPortFIFO* get() { return m_ring; }
    int32_t dataBytes() const { return m_data; }
    // Compares every guard byte with 0xA5. Any difference means an operation wrote past the m_data
    // bytes that the ring may use.
    bool GuardIntact() const
    {
        for (int i = 0; i < kGuard; ++i)
            if (static_cast<unsigned char>(m_ring->m_Data[m_data + i]) != 0xA5)
                return false;
        return true;
    }
    // Counts bytes between read and write, modulo the capacity. For example, with capacity 1024,
    // read 1000 and write 76 after a 100-byte fill, 76 - 1000 = -924, and adding 1024 gives 100.
    int Pending() const
    {
        int32_t n = m_ring->m_WriteIndex - m_ring->m_ReadIndex;
        return n < 0 ? n + m_ring->m_Capacity : n;
    }
    // Writes the bytes 0, 1, 2, ... (wrapping at 256 as char), so a byte's value tells its
    // position in the fill.
    void Fill(int count)
    {
        std::vector<char> bytes(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(i);
        // ASSERT_EQ in a void helper only returns from Fill. The calling test goes on, with the
        // failure already recorded.
        ASSERT_EQ(count, WrtieFifoBuffer(m_ring, bytes.data(), count));
    }

private:
    int m_id = -1;
    int32_t m_data = 0;
    tagPortFIFO* m_ring = nullptr;
};

// Capacity 8 stores at most 7 bytes. One slot stays free, so equal indices always mean empty and
// never full. Of the 10 bytes offered, 7 are taken.
TEST(FifoTest, KeepsOneByteFreeAndReadsInOrder)
{
    Ring ring(8);
    char in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(1, IsFifoEmpty(ring.get()));
    EXPECT_EQ(7, WrtieFifoBuffer(ring.get(), in, 10));
    EXPECT_EQ(1, IsFifoFull(ring.get()));
    EXPECT_EQ(0, IsFifoEmpty(ring.get()));
    // A full ring refuses a single byte with 0 rather than overwriting the oldest one.
    EXPECT_EQ(0, WriteFifo(ring.get(), 42));

    char out[64] = {};
    ASSERT_EQ(7, ReadFifoBuffer(ring.get(), out, 64));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(i + 1, out[i]);
    EXPECT_EQ(1, IsFifoEmpty(ring.get()));
    EXPECT_EQ(0, IsFifoFull(ring.get()));
    char byte = 0;
    // An empty ring returns 0 and leaves byte unchanged.
    EXPECT_EQ(0, ReadFifo(ring.get(), &byte));
    EXPECT_TRUE(ring.GuardIntact());
}

TEST(FifoTest, WrapsAroundAndNeverStoresTheCapacity)
{
    // Both indices start at 6, so five writes land in slots 6, 7, 0, 1, 2. After each step the
    // index must wrap to 0 instead of ever holding 8.
    Ring ring(8);
    ring->m_ReadIndex = 6;
    ring->m_WriteIndex = 6;
    for (char b = 10; b < 15; ++b) {
        ASSERT_EQ(1, WriteFifo(ring.get(), b));
        EXPECT_GE(ring->m_WriteIndex, 0);
        EXPECT_LT(ring->m_WriteIndex, 8);
    }
    // 6, 7, then 0, 1, 2.
    EXPECT_EQ(3, ring->m_WriteIndex);
    EXPECT_EQ(10, ring->m_Data[6]);
    EXPECT_EQ(11, ring->m_Data[7]);
    EXPECT_EQ(12, ring->m_Data[0]);
    EXPECT_EQ(14, ring->m_Data[2]);
    for (char b = 10; b < 15; ++b) {
        char got = 0;
        ASSERT_EQ(1, ReadFifo(ring.get(), &got));
        EXPECT_EQ(b, got);
        EXPECT_LT(ring->m_ReadIndex, 8);
    }
    EXPECT_EQ(3, ring->m_ReadIndex);
    EXPECT_TRUE(ring.GuardIntact());

    // Free space counts across the wrap: 2 pending of 7 usable.
    ring->m_ReadIndex = 7;
    ring->m_WriteIndex = 1;
    EXPECT_EQ(5, FifoFreeBytesBounded(ring.get(), 8));
    // Read 1 and write 7 leave 6 pending, so only 1 of the 7 usable bytes is free. The 8 passed in
    // is the segment's data size, checked against the capacity.
    ring->m_ReadIndex = 1;
    ring->m_WriteIndex = 7;
    EXPECT_EQ(1, FifoFreeBytesBounded(ring.get(), 8));
}

// With one slot always kept free, capacity 1 holds nothing, and capacity 0 holds nothing either.
// Both report empty and full at once, and purge reports 1. The 8 mapped data bytes make sure
// nothing is written even though the memory exists.
TEST(FifoTest, CapacityZeroAndOneAreInert)
{
    for (int32_t capacity : {0, 1}) {
        SCOPED_TRACE(capacity);
        Ring ring(capacity, 8);
        char in[4] = {1, 2, 3, 4};
        char out[4] = {};
        char byte = 0;
        EXPECT_EQ(0, WriteFifo(ring.get(), 1));
        EXPECT_EQ(0, WrtieFifoBuffer(ring.get(), in, 4));
        EXPECT_EQ(0, ReadFifo(ring.get(), &byte));
        EXPECT_EQ(0, ReadFifoBuffer(ring.get(), out, 4));
        EXPECT_EQ(1, PurgeFifoBuffer(ring.get(), 512));
        EXPECT_EQ(1, IsFifoEmpty(ring.get()));
        EXPECT_EQ(1, IsFifoFull(ring.get()));
        EXPECT_EQ(0, ring->m_ReadIndex);
        EXPECT_EQ(0, ring->m_WriteIndex);
        EXPECT_EQ(capacity, ring->m_Capacity);
        EXPECT_EQ(0, ring->m_Data[0]);
    }
}

// Bytes filled before the purge, the limit passed to it, the expected return value and the bytes
// still pending afterwards.
struct PurgeCase {
    int pending;
    int count;
    int result;
    int left;
};

TEST(FifoTest, PurgeResults)
{
    // Purge drops the oldest bytes up to count. It returns 1 only when it finds the ring empty
    // before discarding count bytes. That is why 512 of 512 gives 0 even though the ring ends
    // empty, and why a count of 0 or less does nothing and gives 0.
    const PurgeCase cases[] = {
        {100, 512, 1, 0},   // all discarded, ring found empty
        {600, 512, 0, 88},  // the limit reached
        {512, 512, 0, 0},   // exactly the limit: empty, yet 0
        {0, 512, 1, 0},     // nothing pending
        {10, 0, 0, 10},     // count 0 leaves the ring alone
        {10, -3, 0, 10},
        {1, 1, 0, 0},
    };
    for (const PurgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pending << " pending, count " << c.count);
        Ring ring(1024);
        // Starting at 1000 of 1024, any fill over 24 bytes crosses the end, so the purge has to
        // follow the wrap.
        ring->m_ReadIndex = 1000;  // so that the purge wraps
        ring->m_WriteIndex = 1000;
        ring.Fill(c.pending);
        EXPECT_EQ(c.result, PurgeFifoBuffer(ring.get(), c.count));
        EXPECT_EQ(c.left, ring.Pending());
        if (c.left > 0) {
            // What is left is the newest bytes.
            char next = 0;
            ASSERT_EQ(1, ReadFifo(ring.get(), &next));
            // Fill wrote value i at position i, so the oldest survivor is pending - left. For
            // example, 600 - 88 = 512, which is 0 as char.
            EXPECT_EQ(static_cast<char>(c.pending - c.left), next);
        }
    }
}

// A count of zero or less returns 0 before any index moves, and out keeps its 9s.
TEST(FifoTest, ReadWithCountZeroTouchesNothing)
{
    Ring ring(16);
    ring.Fill(5);
    char out[4] = {9, 9, 9, 9};
    EXPECT_EQ(0, ReadFifoBuffer(ring.get(), out, 0));
    EXPECT_EQ(0, ReadFifoBuffer(ring.get(), out, -1));
    EXPECT_EQ(0, WrtieFifoBuffer(ring.get(), out, 0));
    EXPECT_EQ(5, ring.Pending());
    EXPECT_EQ(0, ring->m_ReadIndex);
    EXPECT_EQ(9, out[0]);
}

// Values planted in the ring header to break its rules.
struct HostileHeader {
    const char* what;
    int32_t read, write, capacity;
};

// A header written by another process is never trusted: a ring that breaks
// the rules is inert and nothing outside the segment is read or written.
TEST(FifoTest, HostileHeadersMakeTheRingInert)
{
    // Every Bounded call gets this real data size. It is checked against the header's capacity and
    // indices before any byte is touched.
    const int32_t data = 32;  // bytes the segment holds after the header
    const HostileHeader cases[] = {
        {"capacity beyond the segment", 0, 0, data + 1},
        {"huge capacity", 0, 5, INT32_MAX},
        {"negative capacity", 0, 1, -8},
        {"negative read index", -1, 3, data},
        {"read index at the capacity", data, 3, data},
        {"write index beyond the capacity", 0, 1000, data},
        {"negative write index", 4, -100, data},
    };
    for (const HostileHeader& c : cases) {
        SCOPED_TRACE(c.what);
        Ring ring(c.capacity, data);
        ring->m_ReadIndex = c.read;
        ring->m_WriteIndex = c.write;
        char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        char out[8] = {};
        char byte = 0;
        // A broken ring behaves like a capacity-0 ring: nothing moves, it looks both empty and
        // full, and purge returns 1.
        EXPECT_EQ(0, WriteFifoBounded(ring.get(), data, 1));
        EXPECT_EQ(0, WrtieFifoBufferBounded(ring.get(), data, in, 8));
        EXPECT_EQ(0, ReadFifoBounded(ring.get(), data, &byte));
        EXPECT_EQ(0, ReadFifoBufferBounded(ring.get(), data, out, 8));
        EXPECT_EQ(1, PurgeFifoBufferBounded(ring.get(), data, 512));
        EXPECT_EQ(1, IsFifoEmptyBounded(ring.get(), data));
        EXPECT_EQ(1, IsFifoFullBounded(ring.get(), data));
        EXPECT_EQ(0, FifoFreeBytesBounded(ring.get(), data));
        // The header is left exactly as planted. The ring is not repaired, only refused.
        EXPECT_EQ(c.read, ring->m_ReadIndex);
        EXPECT_EQ(c.write, ring->m_WriteIndex);
        EXPECT_EQ(c.capacity, ring->m_Capacity);
        EXPECT_TRUE(ring.GuardIntact());
    }
}

// A capacity equal to the bound passes the checks and gives 31 usable bytes, one kept free.
TEST(FifoTest, BoundedRingWithinItsSegmentWorks)
{
    Ring ring(32);
    char in[40];
    for (int i = 0; i < 40; ++i)
        in[i] = static_cast<char>(i);
    EXPECT_EQ(31, FifoFreeBytesBounded(ring.get(), 32));
    EXPECT_EQ(31, WrtieFifoBufferBounded(ring.get(), 32, in, 40));
    EXPECT_EQ(0, FifoFreeBytesBounded(ring.get(), 32));
    // Returns 1 because the 31 pending bytes run out before the limit of 100.
    EXPECT_EQ(1, PurgeFifoBufferBounded(ring.get(), 32, 100));
    EXPECT_TRUE(ring.GuardIntact());
}

// One producer and one consumer on two threads: every byte arrives once and
// in order (and ThreadSanitizer sees the indices publish the data).
TEST(FifoTest, ProducerAndConsumerThreadsHandOverEveryByteInOrder)
{
    // The ring holds 60 bytes, so with chunks of 17 and reads of up to 64, both sides stop at many
    // different offsets and wraps. A byte lost or duplicated shifts every later value away from
    // (received + i) % 251.
    Ring ring(61);
    const int total = 200000;
    std::thread producer([&] {
        int sent = 0;
        while (sent < total) {
            char chunk[17];
            int n = 0;
            for (; n < 17 && sent + n < total; ++n)
                chunk[n] = static_cast<char>((sent + n) % 251);
            // The buffer write may take fewer than n bytes, or none while the ring is full. sent
            // grows only by what was taken, and the next chunk is rebuilt from sent, so refused
            // bytes are offered again.
            sent += WrtieFifoBuffer(ring.get(), chunk, n);
        }
    });
    int received = 0;
    bool inOrder = true;
    while (received < total) {
        char buf[64];
        // Returns 0 while the ring is empty, so this loop spins until the producer catches up.
        int n = ReadFifoBuffer(ring.get(), buf, 64);
        for (int i = 0; i < n; ++i)
            inOrder = inOrder && buf[i] == static_cast<char>((received + i) % 251);
        received += n;
    }
    // Joined only after the consumer has counted total bytes, and by then the producer has written
    // its last byte.
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(total, received);
    EXPECT_EQ(1, IsFifoEmpty(ring.get()));
    EXPECT_TRUE(ring.GuardIntact());
}

}  // namespace
