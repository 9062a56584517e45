/*
 * Turns bytes into digit pairs through a table chosen once per call; the text overload only
 * forwards to the pointer one.
 */
#include "config/hex_text.h"

std::string HexEncode(const void* data, size_t length, EHexCase letterCase, char separator, bool trailing)
{
    static const char kLowerDigits[] = "0123456789abcdef";
    static const char kUpperDigits[] = "0123456789ABCDEF";
    const char* digits = letterCase == EHexCase::Upper ? kUpperDigits : kLowerDigits;
    // Read as unsigned so the shift cannot give a negative index: 0xF4 splits into 15 and 4.
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i > 0 && separator != '\0')
            out += separator;
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    if (trailing && length > 0 && separator != '\0')
        out += separator;
    return out;
}

std::string HexEncode(const std::string& bytes, EHexCase letterCase, char separator, bool trailing)
{
    return HexEncode(bytes.data(), bytes.size(), letterCase, separator, trailing);
}
