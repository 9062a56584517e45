#pragma once
// The limits of the load floor: what one plan, range or run may ask for and keep. Each says why
// it is what it is; the code that enforces it includes this header.

#include <chrono>
#include <cstddef>
#include <cstdint>

// The most alarms of one plan in flight at once: each holds a socket and a thread's share of the
// machine, and past this a run measures the host rather than the VMS.
constexpr int kMaxConcurrency = 10000;
// The most alarms one rate may ask for per period ("1000000/s"); more is a typing error.
constexpr uint64_t kMaxRateCount = 1000000;

// The longest duration or interval a plan may ask for; anything longer is surely a typing error
// (and would overflow later sums).
constexpr std::chrono::milliseconds kMaxLoadDuration = std::chrono::hours(366 * 24);

// The most alarms one repeated send may ask for.
constexpr long long kMaxRepeatCount = 1000000000000LL;

// The most values one range may hold.
constexpr uint64_t kMaxRangeValues = 65536;

// More digits could overflow 64 bits.
constexpr size_t kMaxRangeDigits = 18;

// The most distinct failure details (the system's words) kept apart; more go under their kind.
constexpr size_t kMaxFailureDetails = 16;

// How late a sleeper of the steady load clock may notice a stop.
constexpr std::chrono::milliseconds kLoadStopCheckPeriod{20};

// How often a load run looks at the external stop flag and reports progress.
constexpr std::chrono::milliseconds kLoadProgressPeriod{100};
