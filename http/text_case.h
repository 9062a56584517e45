#pragma once
// ASCII letter case for protocol text (header names, digest parameters, HTTP methods): the one
// lower-casing and case-insensitive comparison. Bytes from 0x80 up (CP949) are left as they are.
// Pure; any thread.

#include <string>

// The text with A to Z made a to z.
std::string ToLowerAscii(std::string text);

// True when both texts are equal once A to Z are taken as a to z.
bool EqualsNoCase(const std::string& a, const std::string& b);
