#pragma once
// The clock a repeated send paces its starts by. The real one is the steady clock; tests give a
// fake one that moves only when told, so pacing is checked exactly and without waiting.

#include <atomic>
#include <chrono>

class ILoadClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~ILoadClock() = default;
    // The current time. Any thread.
    virtual TimePoint Now() = 0;
    // Returns at deadline, or sooner once stop is set (seen within kStopCheckPeriod). Any thread.
    virtual void SleepUntil(TimePoint deadline, const std::atomic<bool>& stop) = 0;
};

// The steady clock and real sleeps.
class CSteadyLoadClock : public ILoadClock {
public:
    // How late a sleeper may notice a stop.
    static constexpr std::chrono::milliseconds kStopCheckPeriod{20};

    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint deadline, const std::atomic<bool>& stop) override;
};
