/*
 * A background thread injects the same pen-down point every 50 ms until the destructor sets
 * m_Stopping under m_Mutex, wakes the wait and joins.
 */
#include "tests/support/held_press.h"

#include <chrono>

HeldPress::HeldPress(InprocDaemon& daemon, uint16_t rawX, uint16_t rawY, int contact)
{
    const uint8_t down = static_cast<uint8_t>(0x81 | (contact << 2));
    m_Thread = std::thread([this, &daemon, down, rawX, rawY] {
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!m_Stopping) {
            // Unlocked around the injection, which may wait up to 5 s for ring room, so the
            // destructor is not held up meanwhile.
            lock.unlock();
            daemon.InjectPoint(down, rawX, rawY);
            lock.lock();
            m_Stop.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_Stopping; });
        }
    });
}

HeldPress::~HeldPress()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Stop.notify_all();
    m_Thread.join();
}
