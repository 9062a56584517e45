#include "emulators/lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Lock, GuardKeepsUpdatesWhole)
{
    // Each update reads, pauses and writes back; without mutual exclusion updates get lost.
    CLock lock;
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kUpdates = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kUpdates; ++i) {
                CLockGuard guard(lock);
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kUpdates);
}

TEST(Lock, GuardReleasesOnLeavingItsScope)
{
    CLock lock;
    {
        CLockGuard guard(lock);
    }
    // Taken again from another thread: would never return if the guard had kept the lock.
    std::thread other([&] {
        CLockGuard guard(lock);
    });
    other.join();
    lock.Lock();
    lock.Unlock();
    SUCCEED();
}
