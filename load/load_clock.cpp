#include "load/load_clock.h"

#include <algorithm>
#include <thread>

void CSteadyLoadClock::SleepUntil(TimePoint deadline, const std::atomic<bool>& stop)
{
    // Long waits go in slices so a stop is seen; the last slice ends exactly at the deadline.
    for (;;) {
        if (stop.load(std::memory_order_relaxed))
            return;
        const TimePoint now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        std::this_thread::sleep_until(std::min(deadline, now + kStopCheckPeriod));
    }
}
