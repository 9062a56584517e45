#include "config/duration_text.h"

#include <cstdint>
#include <cstdio>

#include "config/white_space.h"

namespace {

struct DurationUnit {
    const char* pSuffix;
    int64_t nMilliseconds;
    bool bFraction; // whether a value in this unit may carry a fraction
};

// "ms" before "m" and "s", so the longer suffix wins.
constexpr DurationUnit kDurationUnits[] = {
    {"ms", 1, false}, {"s", 1000, true}, {"m", 60000, true}, {"h", 3600000, true}};

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::string tail(suffix);
    return text.size() > tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads "digits[.digits]" scaled to thousandths into value; false for anything else, for a whole
// part over limit, or when more than three fraction digits are not all zero.
bool ParseThousandths(const std::string& text, bool allowFraction, int64_t limit, int64_t& value)
{
    if (text.empty())
        return false;
    int64_t whole = 0;
    size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        whole = whole * 10 + (text[at] - '0');
        if (whole > limit)
            return false;
    }
    if (at == 0)
        return false;
    int64_t fraction = 0;
    if (at < text.size()) {
        if (!allowFraction || text[at] != '.' || at + 1 == text.size())
            return false;
        int digits = 0;
        for (++at; at < text.size(); ++at, ++digits) {
            const char c = text[at];
            if (c < '0' || c > '9')
                return false;
            if (digits < 3)
                fraction = fraction * 10 + (c - '0');
            else if (c != '0')
                return false;
        }
        for (; digits < 3; ++digits)
            fraction *= 10;
    }
    value = whole * 1000 + fraction;
    return true;
}

} // namespace

bool ParseDurationText(const std::string& text, std::chrono::milliseconds max,
                       std::chrono::milliseconds& duration)
{
    const std::string trimmed = TrimWhiteSpace(text);
    const int64_t maxMs = max.count();
    std::string number = trimmed;
    DurationUnit unit{"", 1000, true}; // a bare number: seconds
    for (const DurationUnit& candidate : kDurationUnits) {
        if (EndsWith(trimmed, candidate.pSuffix)) {
            number = trimmed.substr(0, trimmed.size() - std::string(candidate.pSuffix).size());
            unit = candidate;
            break;
        }
    }
    // A whole part above max / unit is already too long; bounding it here keeps every product
    // below far from overflowing.
    int64_t thousandths = 0;
    if (maxMs < 0 || !ParseThousandths(number, unit.bFraction, maxMs / unit.nMilliseconds, thousandths))
        return false;
    const int64_t scaled = thousandths * unit.nMilliseconds;
    if (scaled % 1000 != 0)
        return false; // finer than a millisecond
    const int64_t ms = scaled / 1000;
    if (ms > maxMs)
        return false;
    duration = std::chrono::milliseconds(ms);
    return true;
}

std::string FormatDuration(std::chrono::nanoseconds duration, EDurationStyle style)
{
    const double ms = std::chrono::duration<double, std::milli>(duration).count();
    const int64_t wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    char buffer[48];
    switch (style) {
    case EDurationStyle::Typed:
        break;
    case EDurationStyle::Milliseconds:
        std::snprintf(buffer, sizeof buffer, "%.3f ms", ms);
        return buffer;
    case EDurationStyle::MillisecondsNumber:
        std::snprintf(buffer, sizeof buffer, "%.3f", ms);
        return buffer;
    case EDurationStyle::Elapsed:
        if (ms < 1000.0)
            std::snprintf(buffer, sizeof buffer, "%.0f ms", ms);
        else
            std::snprintf(buffer, sizeof buffer, "%.2f s", ms / 1000.0);
        return buffer;
    case EDurationStyle::Seconds:
        std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(wholeMs / 1000),
                      static_cast<long long>(wholeMs % 1000));
        return buffer;
    }
    if (wholeMs != 0 && wholeMs % 60000 == 0)
        return std::to_string(wholeMs / 60000) + "m";
    if (wholeMs != 0 && wholeMs % 1000 == 0)
        return std::to_string(wholeMs / 1000) + "s";
    return std::to_string(wholeMs) + "ms";
}
