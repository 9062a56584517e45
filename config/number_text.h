#pragma once
// Numbers read from typed text the way the C library's atoi reads them, without its undefined
// behaviour on overflow. Pure functions; any thread.

#include <cstdint>
#include <string>

// The leading decimal number of a text the way atoi reads it (white space, optional sign,
// digits); 0 without digits; saturates at the limits of int. Stops at the first NUL byte.
int LeadingInt(const std::string& text);

// LeadingInt cut to its low 16 bits and taken as unsigned, as port and camera fields are read:
// "65537" gives 1, "-1" gives 65535, an empty text 0.
uint16_t LeadingUint16(const std::string& text);

// Parses a whole decimal integer (optional sign) in [min, max], the whole text and nothing else;
// false for anything else (out left alone).
bool ParseInteger(const std::string& text, long long min, long long max, long long& out);
