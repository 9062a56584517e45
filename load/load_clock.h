#pragma once
// The clock a repeated send paces its starts by. The real one is the steady clock; tests give a
// fake one that moves only when told, so pacing is checked exactly and without waiting.

#include <atomic>
#include <chrono>

class CLoadClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~CLoadClock() = default;
    // The current time. Any thread.
    virtual TimePoint Now() = 0;
    // Returns at deadline, or sooner once stop is set (seen within kLoadStopCheckPeriod). Any thread.
    virtual void SleepUntil(TimePoint deadline, const std::atomic<bool>& stop) = 0;
    // Readies the calling thread for sleeps that must end on time (paced starts); called once
    // on each such thread before its first SleepUntil. Nothing by default.
    virtual void PrepareSleeper() {}
};

// The steady clock and real sleeps. A sleep aims at its deadline as an absolute time on the
// monotonic clock, so neither a preemption just before it nor an interrupted sleep moves the
// wake-up later.
class CSteadyLoadClock : public CLoadClock {
public:
    // The timer slack of a paced thread: the kernel may end its sleeps this much late to merge
    // wake-ups (50 us by default, which a schedule of 1 ms steps notices).
    static constexpr unsigned long kPacedTimerSlackNs = 1;

    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint deadline, const std::atomic<bool>& stop) override;
    // Sets the calling thread's timer slack to kPacedTimerSlackNs.
    void PrepareSleeper() override;
};
