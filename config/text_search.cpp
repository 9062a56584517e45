#include "config/text_search.h"

#include "config/ascii_case.h"

namespace {

// First byte of a CP949 double-byte character.
bool IsLeadByte(unsigned char byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

// Length of the character starting at offset: 2 for a lead byte with a byte after it, else 1.
size_t CharLength(const std::string& text, size_t offset)
{
    return IsLeadByte(static_cast<unsigned char>(text[offset])) && offset + 1 < text.size() ? 2 : 1;
}

bool MatchesAt(const std::string& text, size_t offset, const std::string& needle)
{
    size_t k = 0;
    while (k < needle.size()) {
        const size_t length = CharLength(needle, k);
        if (length == 1) {
            if (LowerAscii(text[offset + k]) != LowerAscii(needle[k]))
                return false;
        } else if (text.compare(offset + k, 2, needle, k, 2) != 0) {
            return false;
        }
        k += length;
    }
    return true;
}

} // namespace

size_t FindAnsiNoCase(const std::string& text, const std::string& needle, size_t from)
{
    if (needle.empty() || needle.size() > text.size())
        return std::string::npos;
    // Walk character by character from the start, so from is honoured only on a character start.
    size_t offset = 0;
    while (offset + needle.size() <= text.size()) {
        if (offset >= from && MatchesAt(text, offset, needle))
            return offset;
        offset += CharLength(text, offset);
    }
    return std::string::npos;
}
