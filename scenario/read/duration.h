#pragma once
// Durations in scenario files ("250ms", "5s", "2m", "1h", or a bare number of seconds), read by
// the one duration reader with the scenario's bound. Pure functions; any thread.

#include <chrono>
#include <string>

#include "load/duration_text.h"

// The longest duration a scenario may ask for (a day): anything longer is a typing error, and the
// bound keeps every sum of durations far from overflowing.
constexpr std::chrono::milliseconds kMaxScenarioDuration = std::chrono::hours(24);

// ParseDurationText bounded by kMaxScenarioDuration. False leaves duration unchanged.
inline bool ParseDuration(const std::string& text, std::chrono::milliseconds& duration)
{
    return ParseDurationText(text, kMaxScenarioDuration, duration);
}
