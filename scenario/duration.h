#pragma once
// Durations as scenario files write them: "250ms", "5s", "2m", or a bare number of seconds.
// Pure functions; any thread.

#include <chrono>
#include <string>

// The longest duration a scenario may ask for (a day): anything longer is a typing error, and the
// bound keeps every sum of durations far from overflowing.
constexpr std::chrono::milliseconds kMaxScenarioDuration = std::chrono::hours(24);

// Parses "<number><unit>" with unit "ms", "s" or "m", or a bare number meaning seconds. Seconds
// and minutes may carry a fraction ("1.5s", "0.25"); milliseconds are whole. Surrounding blanks
// are allowed, anything else (a sign, an unknown unit, a value over kMaxScenarioDuration, a
// fraction finer than a millisecond) is not. False leaves duration unchanged.
bool ParseDuration(const std::string& text, std::chrono::milliseconds& duration);

// The shortest text ParseDuration reads back as the same value: "250ms", "5s", "2m", "1500ms".
std::string FormatDuration(std::chrono::milliseconds duration);
