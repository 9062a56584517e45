/*
 * Escapes markup characters in two ways: one builds a new string in a single pass, the other
 * rewrites its argument with one pass per character.
 */
#include "config/xml_escape.h"

std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

namespace {

// Builds the result apart from the input, so a replacement that itself contains from is not
// scanned again.
void ReplaceAll(std::string& text, char from, const char* to)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    text.swap(out);
}

} // namespace

void XmlEscapeText(std::string& text)
{
    // "&" first, so the ampersands of the new references are not replaced again.
    ReplaceAll(text, '&', "&amp;");
    // "a<b" becomes "a&lt;b" here; a later "&" pass would turn that into "a&amp;lt;b".
    ReplaceAll(text, '<', "&lt;");
    ReplaceAll(text, '>', "&gt;");
}
