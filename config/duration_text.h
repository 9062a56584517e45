#pragma once
// Durations as people type them on the command line and in scenario files: "250ms", "5s",
// "1.5s", "2m", "1h", or a bare number of seconds. The one reader of such texts; each caller
// sets its own upper bound and words its own message. Pure functions; any thread.

#include <chrono>
#include <string>

// Parses "<number><unit>" with unit "ms", "s", "m" or "h", or a bare number meaning seconds.
// Seconds, minutes, hours and bare numbers may carry a fraction ("1.5s", "0.25"); milliseconds
// are whole. Blanks around the text are allowed; anything else (a sign, an unknown unit or a
// capital one, a fraction finer than a millisecond, a value over max) is refused. False leaves
// duration unchanged.
bool ParseDurationText(const std::string& text, std::chrono::milliseconds max,
                       std::chrono::milliseconds& duration);

// The shortest text ParseDurationText reads back as the same value: "250ms", "5s", "2m",
// "1500ms".
std::string FormatDuration(std::chrono::milliseconds duration);
