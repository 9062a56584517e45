#include "load/load_clock.h"

#include <algorithm>
#include <cerrno>
#include <sys/prctl.h>
#include <time.h>

#include "load/load_limits.h"

namespace {

// The steady clock counts CLOCK_MONOTONIC on Linux, so its time points are that clock's
// absolute times.
timespec MonotonicTimespec(CLoadClock::TimePoint when)
{
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    return at;
}

} // namespace

void CSteadyLoadClock::SleepUntil(TimePoint deadline, const std::atomic<bool>& stop)
{
    // Long waits go in slices so a stop is seen; the last slice ends exactly at the deadline.
    for (;;) {
        if (stop.load(std::memory_order_relaxed))
            return;
        const TimePoint now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        const timespec at = MonotonicTimespec(std::min(deadline, now + kLoadStopCheckPeriod));
        // A signal ends the sleep early; the absolute time lets it resume towards the same moment.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
}

void CSteadyLoadClock::PrepareSleeper()
{
    // Per thread; a failure only leaves the default slack.
    ::prctl(PR_SET_TIMERSLACK, kPacedTimerSlackNs, 0UL, 0UL, 0UL);
}
