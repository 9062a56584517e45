/*
 * Reads decimal numbers in two ways: a lenient scan that clamps what it finds, which the 16-bit
 * reader cuts down, and a strict parse of the whole text.
 */
#include "config/number_text.h"

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/white_space.h"

int LeadingInt(const std::string& text)
{
    size_t i = 0;
    // strchr also finds the NUL ending its set, so a NUL byte has to be ruled out first.
    while (i < text.size() && text[i] != '\0' && std::strchr(kWhiteSpace, text[i]) != nullptr)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // keeps saturating, never overflows
    }
    // The clamp value INT_MAX + 1 means INT_MIN here: "-9999999999" gives INT_MIN.
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

uint16_t LeadingUint16(const std::string& text)
{
    // Conversion to an unsigned type is modular, so this keeps exactly the low 16 bits.
    return static_cast<uint16_t>(LeadingInt(text));
}

bool ParseInteger(const std::string& text, long long min, long long max, long long& out)
{
    // Keeps out the white space strtoll would skip; "1-2" passes here but fails the *end check.
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}
