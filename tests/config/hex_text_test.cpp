/*
 * Checks the exact text HexEncode gives for four sample bytes, in both letter cases, with and
 * without a separator or a trailing one, through the string overload and the pointer-and-length
 * overload.
 */
#include "config/hex_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(HexEncode, EveryLayoutTheProgramWrites)
{
    // The explicit length keeps the final zero byte; taken from the literal alone, the string
    // would end before it.
    const std::string bytes("\x7E\x0A\xFF\x00", 4);
    struct Case {
        const char* pName;
        std::string strActual;
        std::string strExpected;
    };
    const Case cases[] = {
        {"digest: lower case, no separator", HexEncode(bytes, EHexCase::Lower), "7e0aff00"},
        {"packet log: upper case, blanks between", HexEncode(bytes, EHexCase::Upper, ' '), "7E 0A FF 00"},
        {"frame log: a blank after every byte", HexEncode(bytes, EHexCase::Upper, ' ', true), "7E 0A FF 00 "},
        {"hardware address", HexEncode(bytes.data(), 3, EHexCase::Lower, '-'), "7e-0a-ff"},
        {"one byte", HexEncode(bytes.data() + 2, 1, EHexCase::Upper, ' ', true), "FF "},
        {"nothing", HexEncode(std::string(), EHexCase::Upper, ' ', true), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.strActual, c.strExpected) << c.pName;
}
