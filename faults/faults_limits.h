#pragma once
// The limits of the faults floor that every front end reading a fault selection applies (the
// command line, scenario files, the service), so the three accept the same numbers.

#include <chrono>
#include <cstdint>

// The most a whole-number selection (every, after) may say: far past any run, short of overflow.
constexpr int64_t kMaxFaultNumber = 1000000000000LL;

// The largest seed: every seed a run or a bell picks and logs (below 2^53) can be given back, even
// by a JSON reader that holds numbers as doubles.
constexpr int64_t kMaxFaultSeed = (int64_t{1} << 53) - 1;

// How often a fault's wait (a delay, a slow write, a hang) looks at the run's stop, so Ctrl-C or a
// cancelled run cuts it short.
constexpr std::chrono::milliseconds kFaultStopCheckPeriod{20};
