#pragma once
// Elapsed time on the steady clock, which wall-clock changes never move: the one helper behind
// every bounded wait that is split into rounds. Any thread.

#include <chrono>

// The clock of every time-out.
using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds since start (never negative on the steady clock).
long long ElapsedMs(SteadyClock::time_point start);
