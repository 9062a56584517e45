#pragma once
// Escaping of markup characters for XML text. Both work on CP949 bytes: the second byte of a
// double-byte character is never one of the markup characters, so only real markup changes.

#include <string>

// Returns the text with all five markup characters (" & ' < >) replaced by their entities in
// one pass; an existing entity is escaped again ("&lt;" becomes "&amp;lt;").
std::string XmlEscape(const std::string& text);

// Replaces "&", "<" and ">" in place, in that order; quotes and apostrophes stay.
void XmlEscapeText(std::string& text);
