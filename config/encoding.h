#pragma once
// Conversions between the program's CP949 text and UTF-8, used only at the edges (the HTTP
// wire, the screen, standard output).

#include <string>

// Returns the CP949 text in UTF-8. Never fails as a whole: a malformed byte sequence becomes
// one "?" and the rest is converted. Empty in, empty out. Callable from any thread.
std::string AnsiToUtf8(std::string text);

// Returns the UTF-8 text in CP949. Malformed UTF-8 and characters CP949 cannot represent each
// become one "?"; the rest is converted. Empty in, empty out. Callable from any thread.
std::string Utf8ToAnsi(std::string text);
