#pragma once
// Every line the CLI prints: what came from a file, the network or an argument may hold a
// registered secret or control characters (a title change, a screen clear), so each line passes
// RedactSecrets and ShowControlCharacters on its way to the terminal.

#include <string>

// Prints the UTF-8 line and a line break to standard output, flushed at once, with secrets as
// "***" and control characters but TAB and LF as "\xNN" (see ShowControlCharacters). Lines of
// different threads never interleave. Any thread.
void PrintOutLine(const std::string& line);

// The same to standard error, after "kestrune-cli: ". Any thread.
void PrintErrorLine(const std::string& message);
