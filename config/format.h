#pragma once
// printf-style formatting into a new text.

#include <cstdarg>
#include <string>

// Formats the arguments by the C printf rules and returns the text. Besides the standard
// conversions it accepts the "I64" size prefix ("%I64d", "%I64u", "%I64x") as a 64-bit length
// modifier, since stored formats and protocol texts use it. Never fails: a format the C library
// rejects yields an empty text. Callable from any thread.
std::string FormatString(const char* format, ...);

// The same with an argument list.
std::string FormatStringV(const char* format, va_list args);
