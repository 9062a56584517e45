/*
 * Folds ASCII letters byte by byte through LowerAscii, without a locale; the comparison builds no
 * lowered copies.
 */
#include "http/text_case.h"

#include "config/ascii_case.h"

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    // Bytes are compared in pairs, so differing lengths must be ruled out first.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}
