/*
 * Fixes how loose text becomes a number: the leading integer counts, whatever follows is ignored,
 * and values beyond int stop at its limits. The sixteen-bit reader takes the low half of that
 * result, so oversized text wraps and raises no error.
 */
#include "config/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

TEST(LeadingInt, ReadsLikeAtoi)
{
    struct Case {
        const char* pName;
        std::string strText;
        int nExpected;
    };
    // The literal in the NUL case is split because \02 would be one octal escape; the length 3
    // keeps the 2 that must not be reached.
    const Case cases[] = {
        {"leading blanks, trailing letters", "  42abc", 42},
        {"every white space kind", " \t\r\n\v\f17", 17},
        {"minus", "-7", -7},
        {"plus", "+3", 3},
        {"sign alone", "-", 0},
        {"two signs", "+-5", 0},
        {"blank after the sign", "- 5", 0},
        {"no digit first", "x1", 0},
        {"empty", "", 0},
        {"decimal point ends it", "12.9", 12},
        {"leading zeros", "000123", 123},
        {"largest int", "2147483647", INT_MAX},
        {"one past the largest", "2147483648", INT_MAX},
        {"smallest int", "-2147483648", INT_MIN},
        {"one below the smallest", "-2147483649", INT_MIN},
        {"far too large", "99999999999999999999", INT_MAX},
        {"far too small", "-99999999999999999999", INT_MIN},
        {"stops at NUL", std::string("1\0" "2", 3), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeadingInt(c.strText), c.nExpected) << c.pName;
}

TEST(LeadingUint16, KeepsTheLowSixteenBits)
{
    struct Case {
        const char* pName;
        const char* pText;
        unsigned nExpected;
    };
    // Each value is the int result modulo 65536: 65537 leaves 1, -1 leaves 65535, and 99999999999
    // first saturates to 0x7FFFFFFF, whose low half is 0xFFFF.
    const Case cases[] = {
        {"ordinary port", "9200", 9200},
        {"largest port", "65535", 65535},
        {"one past wraps to 0", "65536", 0},
        {"65537 gives 1", "65537", 1},
        {"empty gives 0", "", 0},
        {"no digits gives 0", "port", 0},
        {"minus one gives 65535", "-1", 65535},
        {"blanks and a tail", " 8080 tcp", 8080},
        {"saturated large value", "99999999999", 0xFFFF},  // INT_MAX = 0x7FFFFFFF
        {"saturated small value", "-99999999999", 0},       // INT_MIN = 0x80000000
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeadingUint16(c.pText), c.nExpected) << c.pName;
}
