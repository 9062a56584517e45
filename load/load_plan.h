#pragma once
// What a repeated send is asked to do: how many alarms, how they are paced, how many at once.

#include <chrono>
#include <cstdint>
#include <string>

#include "load/load_limits.h"

struct LoadPlan {
    uint64_t nCount = 1;                         // alarms in all (when durRun is zero)
    std::chrono::nanoseconds durRun{0};          // run this long instead of a count; 0: use nCount
    uint64_t nRateCount = 0;                     // open-loop pacing: nRateCount starts every
    std::chrono::nanoseconds durRatePer{std::chrono::seconds(1)}; // durRatePer; 0: no rate
    std::chrono::nanoseconds durInterval{0};     // else: pause between an alarm's end and the
                                                 // next start of the same slot; 0: none
    int nConcurrency = 1;                        // exchanges in flight at once, 1..kMaxConcurrency
};

// True when the plan can run; false with error set (a count of 0, both a rate and an interval,
// a concurrency outside 1..kMaxConcurrency, a rate above kMaxRateCount per unit, a negative
// time).
bool CheckLoadPlan(const LoadPlan& plan, std::string& error);

// When start number index (0-based) is due, counted from the first start, under a rate plan.
// Exact in whole nanoseconds; no overflow below 10^8 starts per rate unit of a minute.
std::chrono::nanoseconds RateStartOffset(const LoadPlan& plan, uint64_t index);

// Reads "50/s", "300/m" or "50" (per second): count 1..kMaxRateCount. False with error set
// (a rate of 0 included).
bool ParseRate(const std::string& text, uint64_t& count, std::chrono::nanoseconds& per,
               std::string& error);

// Reads a plan's duration or interval with ParseDurationText ("250ms", "1.5s", "2m", "1h" or a
// bare number of seconds), at most kMaxLoadDuration. False with error set for anything else.
bool ParseLoadDuration(const std::string& text, std::chrono::nanoseconds& duration,
                       std::string& error);
