// Waits for a condition instead of a fixed time: the condition is tested at
// once and then every poll interval (a millisecond or less for a stand-in
// that must keep pace with the tool) until it holds or the limit has passed.
// It is tested once more at the limit, so a condition that came true during
// the last sleep still counts, however late a loaded machine woke the test.
//
//   ASSERT_TRUE(WaitUntil([&] { return screen.m_Touching.load() == 0; }, 10s));
#ifndef TESTS_SUPPORT_WAIT_UNTIL_H
#define TESTS_SUPPORT_WAIT_UNTIL_H

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                      std::chrono::steady_clock::duration poll = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min(poll, deadline - now));
    }
}

#endif
