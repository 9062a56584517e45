/*
 * Polls on the calling thread, so a predicate that blocks can outlast the deadline.
 */
#include "support/wait_until.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        // Checks once more, since the condition may have come true after the loop's test.
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
