/*
 * Turns a scenario's duration text into milliseconds and back with integers alone, so no fraction
 * is rounded. The unit is cut off the end, the number before it is read as thousandths of that
 * unit, and the product is brought back to milliseconds: "1.5s" becomes 1500 thousandths, then
 * 1500 ms. The caller's duration is written only after the last check.
 */
#include "scenario/duration.h"

#include <cstdint>

#include "config/white_space.h"

namespace {

// Reads "digits[.digits]" scaled to thousandths into value; false for anything else or when
// more than three fraction digits are not all zero.
bool ParseThousandths(const std::string& text, bool allowFraction, int64_t limit, int64_t& value)
{
    if (text.empty())
        return false;
    int64_t whole = 0;
    size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        whole = whole * 10 + (text[at] - '0');
        // Checked after each digit, so whole is at most limit when the next one is added and
        // cannot overflow.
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
        // Pads to three places: ".5" has read 5 and becomes 500.
        for (; digits < 3; ++digits)
            fraction *= 10;
    }
    value = whole * 1000 + fraction;
    return true;
}

} // namespace

bool ParseDuration(const std::string& text, std::chrono::milliseconds& duration)
{
    const std::string trimmed = TrimWhiteSpace(text);
    const int64_t maxMs = kMaxScenarioDuration.count();
    std::string number = trimmed;
    int64_t msPerUnit = 1000;
    bool allowFraction = true;
    // "ms" has to be tried before "s": "5ms" also ends in 's' and would leave "5m" as its number.
    if (trimmed.size() > 2 && trimmed.compare(trimmed.size() - 2, 2, "ms") == 0) {
        number = trimmed.substr(0, trimmed.size() - 2);
        msPerUnit = 1;
        allowFraction = false;
    } else if (trimmed.size() > 1 && trimmed.back() == 's') {
        number = trimmed.substr(0, trimmed.size() - 1);
    } else if (trimmed.size() > 1 && trimmed.back() == 'm') {
        number = trimmed.substr(0, trimmed.size() - 1);
        msPerUnit = 60000;
    }
    // Thousandths of the unit; the limit stops the digits long before the products overflow.
    int64_t thousandths = 0;
    if (!ParseThousandths(number, allowFraction, maxMs, thousandths))
        return false;
    int64_t ms = 0;
    if (msPerUnit == 1) {
        ms = thousandths / 1000;
    } else {
        const int64_t scaled = thousandths * msPerUnit;
        if (scaled % 1000 != 0)
            return false;
        ms = scaled / 1000;
    }
    // The limit given to ParseThousandths bounds the number, not the time: "2000m" passes there
    // but is 120000000 ms, over the day's 86400000.
    if (ms > maxMs)
        return false;
    duration = std::chrono::milliseconds(ms);
    return true;
}

std::string FormatDuration(std::chrono::milliseconds duration)
{
    const int64_t ms = duration.count();
    // The largest unit that divides evenly wins: 120000 gives "2m", 90000 gives "90s". Zero
    // divides by both, so it is kept out and comes out as "0ms".
    if (ms != 0 && ms % 60000 == 0)
        return std::to_string(ms / 60000) + "m";
    if (ms != 0 && ms % 1000 == 0)
        return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}
