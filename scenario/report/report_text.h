#pragma once
// Text helpers shared by the reports: well-formed UTF-8, XML and JSON escaping (durations are
// written by load/duration_text.h's FormatDuration, hex digits by config/hex_text.h).
// Pure functions; any thread.

#include <string>

// The text with every malformed UTF-8 sequence (a stray continuation byte, a truncated or
// overlong sequence, a surrogate, a value past U+10FFFF) replaced by U+FFFD, so whatever a VMS
// sent can be put into a report a strict parser accepts.
std::string ValidUtf8(const std::string& text);

// For XML text and attribute values (UTF-8 in and out): the markup characters as entities; TAB,
// LF and CR as character references (attributes keep them that way); the other control
// characters, which XML 1.0 cannot carry at all, and U+FFFE / U+FFFF as "\xNN" / U+FFFD; malformed
// UTF-8 as U+FFFD.
std::string XmlEscapeUtf8(const std::string& text);

// The inside of a JSON string (without the quotes): '"' and '\' escaped, control characters as
// \n, \t, \r, \b, \f or \u00XX, malformed UTF-8 as U+FFFD, every other character as it is.
std::string JsonEscape(const std::string& text);
