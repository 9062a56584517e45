/*
 * Makes text fit for the reports and words figures and run names. ValidUtf8, XmlEscapeUtf8 and
 * JsonEscape all walk their input through ForEachCharacter, which decodes with SequenceAt and
 * hands over one character at a time, so the three agree on what counts as malformed. Each of them
 * then decides for itself what to write for a character. FigureText and FigureJson both pick the
 * field to read by the figure's unit, one for people and one for scripts.
 */
#include "scenario/report/report_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "config/hex_text.h"
#include "load/duration_text.h"
#include "load/load_figures.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Length of the well-formed UTF-8 sequence at text[at], with its code point; 0 when malformed.
size_t SequenceAt(const std::string& text, size_t at, uint32_t& codePoint)
{
    // The cast matters where char is signed: a lead byte such as 0xE2 would be negative and pass
    // the ASCII test below.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
    // 0x2F, which is below 0x80 and so is refused.
    uint32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check of its
    // own.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Calls emit(codePoint, bytes) for each character, a malformed byte as U+FFFD.
template <typename Emit>
void ForEachCharacter(const std::string& text, Emit emit)
{
    size_t at = 0;
    while (at < text.size()) {
        uint32_t codePoint = 0;
        const size_t length = SequenceAt(text, at, codePoint);
        if (length == 0) {
            emit(0xFFFD, std::string(kReplacement));
            // Steps over one byte, not the length the lead byte promised, so a good character
            // behind a broken lead survives: E2 41 gives U+FFFD and then A. It also keeps the loop
            // moving.
            ++at;
            continue;
        }
        emit(codePoint, text.substr(at, length));
        at += length;
    }
}

// Two upper-case hex digits of a control character's code.
std::string Hex2(uint32_t value)
{
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    return HexEncode(&byte, 1, EHexCase::Upper);
}

} // namespace

std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&](uint32_t, const std::string& bytes) { out += bytes; });
    return out;
}

std::string XmlEscapeUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    ForEachCharacter(text, [&](uint32_t c, const std::string& bytes) {
        switch (c) {
        case '&': out += "&amp;"; return;
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '"': out += "&quot;"; return;
        case '\'': out += "&apos;"; return;
        case '\t': out += "&#9;"; return;
        case '\n': out += "&#10;"; return;
        case '\r': out += "&#13;"; return;
        default:
            break;
        }
        // TAB, LF and CR have returned above, so they never get here. A byte 0x01 comes out as the
        // four visible characters \x01.
        if (c < 0x20 || c == 0x7F) {
            out += "\\x" + Hex2(c);
        } else if (c == 0xFFFE || c == 0xFFFF) {
            out += kReplacement;
        } else {
            out += bytes;
        }
    });
    return out;
}

std::string JsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    ForEachCharacter(text, [&](uint32_t c, const std::string& bytes) {
        switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default:
            break;
        }
        if (c < 0x20)
            out += "\\u00" + Hex2(c);
        else
            out += bytes;
    });
    return out;
}

std::string FigureText(const StepFigure& figure)
{
    char buffer[48];
    switch (figure.eUnit) {
    case EFigureUnit::Count:
        return std::to_string(figure.nCount);
    case EFigureUnit::Fraction:
        // The stored fraction is scaled to a percentage first: 0.995 becomes 99.5.
        return FormatPercent(figure.nValue * 100.0);
    case EFigureUnit::PerSecond:
        std::snprintf(buffer, sizeof buffer, "%.1f", figure.nValue);
        return buffer;
    case EFigureUnit::Time:
        break;
    }
    return figure.optTime ? FormatDuration(*figure.optTime, EDurationStyle::MillisecondsNumber)
                          : std::string("-");
}

std::string FigureJson(const StepFigure& figure)
{
    switch (figure.eUnit) {
    case EFigureUnit::Count:
        return std::to_string(figure.nCount);
    case EFigureUnit::Fraction:
    case EFigureUnit::PerSecond: {
        // JSON has no NaN or infinity; the shortest text that reads back as the same double,
        // with a fraction part even when whole ("1.0"), so a reader sees the same type every time.
        if (!std::isfinite(figure.nValue))
            return "null";
        char buffer[48];
        // to_chars writes no terminating zero, hence the string is built up to written.ptr. It
        // also ignores the locale, so the decimal point is a dot as JSON requires.
        const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, figure.nValue);
        std::string text(buffer, written.ptr);
        // A whole value such as 1 becomes 1.0, while 1e+30 has an exponent already and is left
        // alone.
        if (text.find_first_of(".e") == std::string::npos)
            text += ".0";
        return text;
    }
    case EFigureUnit::Time:
        break;
    }
    return figure.optTime ? FormatDuration(*figure.optTime, EDurationStyle::MillisecondsNumber)
                          : std::string("null");
}

std::string RunSuiteName(const ScenarioResult& run)
{
    if (run.nDataRow == 0)
        return run.strName;
    std::string name = run.strName + " row " + std::to_string(run.nDataRow);
    if (!run.strDataRowLabel.empty())
        name += ": " + run.strDataRowLabel;
    return name;
}
