#pragma once
// Text operations on HTTP messages as read from the wire. They keep no state, log nothing and may
// be called from any thread. Searches in a header block stop at its first NUL byte.

#include <string>
#include <vector>

#include "config/number_text.h" // LeadingInt, which the readers here use
#include "config/white_space.h" // TrimWhiteSpace, which the readers here use
#include "http/http_limits.h"

// The declared Content-Length of a header block (name matched in any letter case, never on the
// start line), converted like atoi; -1 when there is none.
int ContentLengthOf(const std::string& headerBlock);

// The value of the first header called name (letter case ignored, no blank before the colon),
// with white space removed at both ends; empty when absent.
std::string HttpHeaderValue(const std::string& headerBlock, const std::string& name);

// The status code of a reply's start line ("HTTP/1.1 401 ..." gives 401); 0 when the block is
// empty or has no blank.
int HttpStatusCodeOf(const std::string& headerBlock);

// The text on one line: CRs and tabs removed, LFs made blanks, white space trimmed at both ends.
std::string FlattenForLog(const std::string& text);

// The text as it may appear in a log line: unchanged up to kMaxLoggedValueBytes; a longer text is
// cut there (never inside a CP949 double-byte character) and "... (N more bytes)" appended, N
// being the bytes left out.
std::string LimitForLog(const std::string& text);

// The reason phrase of a status code: "OK", "Bad Request", "Not Found", "Internal Server Error",
// "Service Unavailable", else "Unknown".
std::string HttpReasonText(int statusCode);

// Form-encodes bytes for a query: letters, digits and "-_.~" stay, a blank becomes "+", every
// other byte "%xx" in lower case. Works on the bytes as they are (CP949 stays CP949).
std::string UrlFormEncode(const std::string& text);

// The forms the HTTP bell's password (CP949, as the program holds it) can take on the way to the
// VMS and back: as held, as UTF-8, and form-encoded from either, with the escapes in lower and
// upper case and a blank as "+" or "%20". For RegisterSecretForms.
std::vector<std::string> HttpPasswordForms(const std::string& password);

// True when the text holds a CR or an LF: such a value must never reach a header line.
bool HasLineBreak(const std::string& text);
