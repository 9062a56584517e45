// The real clock that paces repeated sends: its sleeps end at their deadline, never before, and
// a stop ends a long sleep within one check period.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "load/load_clock.h"
#include "load/load_limits.h"

namespace {

using namespace std::chrono_literals;

// Bound of every wait for a sleeper thread; far above any period the clock promises.
constexpr auto kSleeperWait = 10s;

TEST(SteadyLoadClock, SleepsEndAtTheirDeadlineNeverBefore)
{
    CSteadyLoadClock clock;
    clock.PrepareSleeper();
    const std::atomic<bool> stop{false};
    // Short, sliced and already-passed deadlines alike.
    for (const auto ahead : {-5ms, 0ms, 1ms, 3ms, kLoadStopCheckPeriod + 15ms}) {
        SCOPED_TRACE(ahead.count());
        const auto deadline = clock.Now() + ahead;
        clock.SleepUntil(deadline, stop);
        EXPECT_GE(clock.Now(), deadline);
    }
}

TEST(SteadyLoadClock, StopEndsALongSleep)
{
    CSteadyLoadClock clock;
    std::atomic<bool> stop{false};
    std::promise<void> started;
    auto sleeper = std::async(std::launch::async, [&] {
        started.set_value();
        clock.SleepUntil(clock.Now() + 1h, stop);
    });
    started.get_future().wait();
    stop.store(true);
    EXPECT_EQ(sleeper.wait_for(kSleeperWait), std::future_status::ready);
}

} // namespace
