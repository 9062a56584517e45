#pragma once
// Sizes as people type them: "4096", "64K", "100M", "1G" (powers of 1024).

#include <cstdint>
#include <string>

// Reads a whole number of bytes, optionally followed by K, M or G (either case) multiplying it
// by 1024, 1024^2 or 1024^3. False for anything else (empty, a sign, a fraction, a space, a
// value past 2^63), leaving bytes alone.
bool ParseByteSize(const std::string& text, uint64_t& bytes);
