#pragma once
// Text helpers shared by the reports: well-formed UTF-8, XML and JSON escaping, the figures
// (durations are written by load/duration_text.h's FormatDuration, hex digits by
// config/hex_text.h).
// Pure functions; any thread.

#include <string>

#include "scenario/run/step_result.h"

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

// A figure for people and JUnit properties: a count in digits ("40"), a fraction as a percentage
// with two decimals ("99.50%"), a rate with one decimal ("812.3"), a time in milliseconds with
// three decimals ("1.203"), "-" for a time there is none of.
std::string FigureText(const StepFigure& figure);

// A figure as a JSON value, for scripts: a count as an integer, a fraction as a number 0..1
// (0.995, 1.0), a rate as a number, a time in milliseconds as a number (1.203), null for a time there
// is none of (or a value that is not a finite number).
std::string FigureJson(const StepFigure& figure);

// The name a run goes by in reports: the suite's name, and for a row of a data table also the
// row's number and first value ("smoke row 2: door-2").
std::string RunSuiteName(const ScenarioResult& run);
