/*
 * Reads rates and durations from text, checks that a plan's values fit together, and works out
 * when each start of a rate plan is due. Nothing here keeps state. RateStartOffset relies on the
 * count bound that CheckLoadPlan enforces, so a plan is checked before its schedule is used.
 */
#include "load/load_plan.h"

#include "config/format.h"
#include "config/duration_text.h"

namespace {

// Accepts digits only, so signs, spaces and decimals are refused. Eighteen digits stay below 2^63,
// so the sum cannot overflow before it is compared with limit. Malformed text leaves value
// untouched; a number above limit is still written to it.
bool ParseWhole(const std::string& text, unsigned long long limit, unsigned long long& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = 0;
    for (char c : text)
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    return value <= limit;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

bool CheckLoadPlan(const LoadPlan& plan, std::string& error)
{
    // durRatePer must be above zero even without a rate; its default of one second satisfies that.
    if (plan.durRun.count() < 0 || plan.durInterval.count() < 0 || plan.durRatePer.count() <= 0) {
        error = "times must not be negative";
        return false;
    }
    if (plan.durRun.count() == 0 && plan.nCount == 0) {
        error = "the count must be at least 1";
        return false;
    }
    if (plan.nRateCount > 0 && plan.durInterval.count() > 0) {
        error = "a rate and an interval cannot both be given";
        return false;
    }
    if (plan.nRateCount > kMaxRateCount) {
        error = FormatString("the rate may not exceed %llu", static_cast<unsigned long long>(kMaxRateCount));
        return false;
    }
    if (plan.nConcurrency < 1 || plan.nConcurrency > kMaxConcurrency) {
        error = FormatString("the concurrency must be 1..%d", kMaxConcurrency);
        return false;
    }
    return true;
}

std::chrono::nanoseconds RateStartOffset(const LoadPlan& plan, uint64_t index)
{
    if (plan.nRateCount == 0)
        return std::chrono::nanoseconds(0);
    const uint64_t per = static_cast<uint64_t>(plan.durRatePer.count());
    // Whole periods first, then the remainder, so the product stays in 64 bits.
    const uint64_t whole = index / plan.nRateCount;
    // Flooring happens inside one period, so the error never builds up: at 3/s, index 7 is due at
    // 2 s + 333333333 ns and index 9 at exactly 3 s.
    const uint64_t rest = index % plan.nRateCount;
    return std::chrono::nanoseconds(static_cast<int64_t>(whole * per + rest * per / plan.nRateCount));
}

// The unit is kept, not converted: "300/m" gives count 300 and per one minute. On failure count is
// unchanged, but per may already be set.
bool ParseRate(const std::string& text, uint64_t& count, std::chrono::nanoseconds& per,
               std::string& error)
{
    std::string number = text;
    per = std::chrono::seconds(1);
    if (EndsWith(text, "/s")) {
        number = text.substr(0, text.size() - 2);
    } else if (EndsWith(text, "/m")) {
        number = text.substr(0, text.size() - 2);
        per = std::chrono::minutes(1);
    }
    unsigned long long value = 0;
    // Zero is refused because a plan with nRateCount 0 has no rate at all.
    if (!ParseWhole(number, kMaxRateCount, value) || value == 0) {
        error = FormatString("rate '%s' must be N/s or N/m with N 1..%llu", text.c_str(),
                             static_cast<unsigned long long>(kMaxRateCount));
        return false;
    }
    count = value;
    return true;
}

bool ParseLoadDuration(const std::string& text, std::chrono::nanoseconds& duration,
                       std::string& error)
{
    std::chrono::milliseconds value{0};
    if (!ParseDurationText(text, kMaxLoadDuration, value)) {
        error = "duration '" + text + "' must be like 250ms, 5s, 2m or 1h";
        return false;
    }
    duration = value;
    return true;
}
