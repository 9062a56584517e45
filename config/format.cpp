#include "config/format.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Rewrites each "I64" size prefix of a conversion into "ll"; everything else stays as it is.
std::string TranslateFormat(const char* format)
{
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        out += *p;
        if (*p != '%')
            continue;
        // Copy flags, width and precision, then look for the prefix.
        const char* q = p + 1;
        while (*q != '\0' && std::string_view("-+ #0123456789.*").find(*q) != std::string_view::npos)
            ++q;
        out.append(p + 1, q);
        if (q[0] == 'I' && q[1] == '6' && q[2] == '4') {
            out += "ll";
            q += 3;
        }
        if (*q == '\0')
            break;
        out += *q; // the conversion letter, or the second '%' of "%%"
        p = q;
    }
    return out;
}

} // namespace

std::string FormatStringV(const char* format, va_list args)
{
    if (format == nullptr)
        return std::string();
    const std::string translated = TranslateFormat(format);

    char small[256];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, translated.c_str(), copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));

    std::vector<char> large(static_cast<size_t>(needed) + 1);
    va_copy(copy, args);
    std::vsnprintf(large.data(), large.size(), translated.c_str(), copy);
    va_end(copy);
    return std::string(large.data(), static_cast<size_t>(needed));
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    return text;
}
