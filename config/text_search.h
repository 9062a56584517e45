#pragma once
// Finding text in CP949 lines without regard to the case of Latin letters.

#include <cstddef>
#include <string>

// The byte offset of the first place at or after from where needle occurs in text, comparing
// the letters A-Z without case; std::string::npos when it does not occur (or needle is empty).
// Both texts are CP949: a match starts only where a character starts, and the second byte of a
// double-byte character (which may look like a Latin letter) is compared exactly.
size_t FindAnsiNoCase(const std::string& text, const std::string& needle, size_t from = 0);
