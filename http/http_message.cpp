/*
 * Reads single values out of a raw header block and prepares text for log lines and for a query.
 * The readers cut the block at its first NUL, find their place by plain text search and leave the
 * conversion to the shared number and white-space helpers. The rest reshapes text: UrlFormEncode
 * supplies the escapes that HttpPasswordForms then varies. Each function works from its arguments
 * alone, so the calls need no order.
 */
#include "http/http_message.h"

#include <cctype>
#include <cstring>

#include "config/encoding.h"
#include "config/hex_text.h"
#include "http/text_case.h"

namespace {

// The leading CR LF ties the name to the start of a line, so "X-Content-Length:" cannot match.
constexpr const char* kContentLengthKey = "\r\ncontent-length:";
// Must follow the key: 2 for CR LF, 14 for the name, 1 for the colon. A wrong count would start
// the number too early or too late.
constexpr size_t kContentLengthKeyBytes = 17;

// The bytes before the first NUL, as a C text would see them.
std::string UpToNul(const std::string& text)
{
    const size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

} // namespace

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

int ContentLengthOf(const std::string& headerBlock)
{
    const std::string block = UpToNul(headerBlock);
    const size_t match = ToLowerAscii(block).find(kContentLengthKey);
    if (match == std::string::npos)
        return -1;
    return LeadingInt(block.substr(match + kContentLengthKeyBytes));
}

std::string HttpHeaderValue(const std::string& headerBlock, const std::string& name)
{
    // The added CR LF lets a header on the very first line match too, which ContentLengthOf leaves
    // out.
    const std::string block = "\r\n" + UpToNul(headerBlock);
    const std::string key = "\r\n" + name + ":";
    // The offset found in the lowered copy is used on the original text, so lowering must keep the
    // length.
    const size_t match = ToLowerAscii(block).find(ToLowerAscii(key));
    if (match == std::string::npos)
        return std::string();
    const size_t start = match + key.size();
    const size_t end = block.find("\r\n", start);
    return TrimWhiteSpace(block.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

int HttpStatusCodeOf(const std::string& headerBlock)
{
    const std::string block = UpToNul(headerBlock);
    const size_t space = block.find(' ');
    if (space == std::string::npos)
        return 0;
    return LeadingInt(block.substr(space + 1));
}

std::string FlattenForLog(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r' || c == '\t')
            continue;
        out += c == '\n' ? ' ' : c;
    }
    return TrimWhiteSpace(out);
}

std::string LimitForLog(const std::string& text)
{
    if (text.size() <= kMaxLoggedValueBytes)
        return text;
    // Step over whole characters: a CP949 lead byte (0x81 and above) takes its trail byte along.
    size_t kept = 0;
    while (kept < kMaxLoggedValueBytes) {
        const size_t step = static_cast<unsigned char>(text[kept]) >= 0x81 ? 2 : 1;
        // A lead byte at offset 4095 would end at 4097, over the limit of 4096, so the cut falls
        // at 4095.
        if (kept + step > kMaxLoggedValueBytes)
            break;
        kept += step;
    }
    return text.substr(0, kept) + "... (" + std::to_string(text.size() - kept) + " more bytes)";
}

std::string HttpReasonText(int statusCode)
{
    switch (statusCode) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

std::string UrlFormEncode(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~')) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HexEncode(&byte, 1, EHexCase::Lower);
        }
    }
    return out;
}

std::vector<std::string> HttpPasswordForms(const std::string& password)
{
    std::vector<std::string> forms;
    // Each of the two texts gives itself and four encoded spellings, ten entries in all; equal
    // ones are not removed.
    for (const std::string& text : {password, AnsiToUtf8(password)}) {
        forms.push_back(text);
        const std::string encoded = UrlFormEncode(text);
        std::string upper = encoded;
        for (size_t i = 0; i < upper.size(); ++i) {
            // UrlFormEncode turns a raw '%' into "%25", so each '%' here starts an escape, and
            // letters outside the escapes keep their case.
            if (upper[i] == '%' && i + 2 < upper.size()) {
                upper[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i + 1])));
                upper[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i + 2])));
            }
        }
        for (const std::string& escaped : {encoded, upper}) {
            forms.push_back(escaped);
            std::string blanks;
            for (const char c : escaped)
                blanks += c == '+' ? std::string("%20") : std::string(1, c);
            forms.push_back(blanks);
        }
    }
    return forms;
}
