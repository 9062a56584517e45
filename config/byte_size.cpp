/*
 * Turns a typed size into a byte count, writing the result only after the last check.
 */
#include "config/byte_size.h"

#include <limits>

bool ParseByteSize(const std::string& text, uint64_t& bytes)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // One character at most may follow the digits, so "64KB" is refused.
    if (digits == 0 || text.size() - digits > 1)
        return false;
    uint64_t unit = 1;
    if (digits < text.size()) {
        switch (text[digits]) {
        case 'K': case 'k': unit = uint64_t{1} << 10; break;
        case 'M': case 'm': unit = uint64_t{1} << 20; break;
        case 'G': case 'g': unit = uint64_t{1} << 30; break;
        default: return false;
        }
    }
    constexpr uint64_t kMax = uint64_t{std::numeric_limits<int64_t>::max()};
    uint64_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > kMax)
            return false;
    }
    // Dividing the limit keeps the product from overflowing: with G, 8589934591 passes and
    // 8589934592 (2^33) would reach 2^63.
    if (value > kMax / unit)
        return false;
    bytes = value * unit;
    return true;
}
