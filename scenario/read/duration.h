#pragma once
// Durations in scenario files ("250ms", "5s", "2m", "1h", or a bare number of seconds), read by
// the one duration reader with the scenario's bound. Pure functions; any thread.

#include <chrono>
#include <string>

#include "load/duration_text.h"
#include "scenario/scenario_limits.h"

// ParseDurationText bounded by kMaxScenarioDuration. False leaves duration unchanged.
inline bool ParseDuration(const std::string& text, std::chrono::milliseconds& duration)
{
    return ParseDurationText(text, kMaxScenarioDuration, duration);
}
