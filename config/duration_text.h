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

// How FormatDuration writes a duration: the one formatter behind scenario names and messages,
// repeat figures, the reports' step times and JUnit's time attributes.
enum class EDurationStyle {
    Typed,              // "250ms", "5s", "2m", "1500ms": the shortest text ParseDurationText reads
                        // back as the same value (whole milliseconds, the rest cut off)
    Milliseconds,       // "1.203 ms": repeat figures, to the nanosecond's thousandth
    MillisecondsNumber, // "1.203": the same without the unit, for reports that scripts read
    Elapsed,            // "12 ms" under a second, "1.25 s" from there on: how long a step took
    Seconds,            // "0.012": whole milliseconds as seconds, as JUnit's time attributes hold them
};

// The duration written in style. Pure; any thread.
std::string FormatDuration(std::chrono::nanoseconds duration,
                           EDurationStyle style = EDurationStyle::Typed);
