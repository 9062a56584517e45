#pragma once
// White space as the C library knows it in the "C" locale, and trimming it. Bytes from 0x80 up
// are parts of CP949 double-byte characters and never white space. Pure; any thread.

#include <string>

// Space, TAB, CR, LF, vertical tab and form feed.
inline constexpr char kWhiteSpace[] = " \t\r\n\v\f";

// The text without white space at both ends.
std::string TrimWhiteSpace(const std::string& text);
