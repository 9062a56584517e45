#pragma once
// Text from a file, the network or a command line, made safe to show on one line: its control
// characters (ESC, BEL, a line break, ...) can retitle or clear a terminal, or split a row of a
// list. Pure functions; any thread.

#include <string>

// How control characters are shown.
enum class EControlText {
    // For a terminal: each C0 control but TAB and LF, and DEL, as "\xNN" (ESC as "\x1b", CR as
    // "\x0d"), each C1 control (U+0080..U+009F in UTF-8) as "\u00NN"; everything else, malformed
    // bytes too, unchanged. TAB and LF only lay text out, and the program's own texts (a line a
    // vendor's frame ends with, the figures of a run) keep their lines.
    Escaped,
    // For a row of the window's log: a terminal colour sequence ("ESC [ ... final byte") dropped
    // whole, any other control character a blank.
    Blanked,
};

// The UTF-8 (or ASCII-compatible) text with its control characters shown as style says.
std::string ShowControlCharacters(const std::string& text, EControlText style = EControlText::Escaped);
