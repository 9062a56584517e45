#include "config/control_text.h"

#include "config/hex_text.h"

namespace {

// UTF-8 lead byte of the C1 controls U+0080..U+009F, and the range of their second byte.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;

std::string Hex2(unsigned char byte)
{
    return HexEncode(&byte, 1, EHexCase::Lower);
}

// Skips a colour sequence "ESC [ parameters final" starting at i (the ESC); returns the index of
// its last byte.
size_t SkipTerminalSequence(const std::string& text, size_t i)
{
    i += 2;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) < 0x40 || static_cast<unsigned char>(text[i]) > 0x7E))
        ++i;
    return i;
}

} // namespace

std::string ShowControlCharacters(const std::string& text, EControlText style)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == kC1Lead && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= kC1First &&
                        static_cast<unsigned char>(text[i + 1]) <= kC1Last;
        const bool layout = style == EControlText::Escaped && (c == '\t' || c == '\n');
        if ((c >= 0x20 && c != kDelete && !c1) || layout) {
            out += static_cast<char>(c);
            continue;
        }
        if (style == EControlText::Blanked) {
            if (c == kEscape && i + 1 < text.size() && text[i + 1] == '[')
                i = SkipTerminalSequence(text, i);
            else
                out += ' ';
            if (c1)
                ++i;
            continue;
        }
        if (c1) {
            out += "\\u00" + Hex2(static_cast<unsigned char>(text[++i]));
        } else {
            out += "\\x" + Hex2(c);
        }
    }
    return out;
}
