#pragma once
// Regular-expression searches over answer bodies that cannot exhaust the stack. The standard
// library's ECMAScript matcher recurses once per character a repetition consumes, so a pattern
// such as "(a|b)*x" over a large body overflows an ordinary thread stack. The search therefore
// looks at a bounded prefix of the text and runs on a thread of its own with a stack sized for
// that prefix. Any thread; blocks until the search ends.

#include <cstddef>
#include <string>

#include "scenario/scenario_limits.h"

// Searches the first kMaxRegexInputBytes of text for pattern (ECMAScript). 1 when it matched
// (pCapture, may be null, receives group 1 when the pattern has one that took part, else the
// whole match), 0 when it did not, -1 when the pattern does not compile or the matcher gave up.
int SearchRegexBounded(const std::string& text, const std::string& pattern, std::string* pCapture);
