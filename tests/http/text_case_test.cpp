/*
 * Checks that lower-casing and comparing without case treat A to Z alone as letters with case,
 * leaving other bytes as they are.
 */
#include "http/text_case.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextCase, FoldsOnlyAsciiLetters)
{
    // CP949 bytes (lead bytes from 0xB0, trail bytes from 0xA1) pass through untouched.
    EXPECT_EQ(ToLowerAscii("Content-Length: 12 \xC5\xD7\xBD\xBA"), "content-length: 12 \xC5\xD7\xBD\xBA");
    EXPECT_EQ(ToLowerAscii("@[`{"), "@[`{");
}

TEST(TextCase, EqualsNoCase)
{
    struct Case {
        const char* pName;
        std::string strA;
        std::string strB;
        bool bEqual;
    };
    // "@" and "`", "[" and "{", and the bytes C1 and E1 all differ by 0x20, like a letter and its
    // other case, so folding by that bit alone would call them equal.
    const Case cases[] = {
        {"same", "/audioclip/list.cgi", "/audioclip/list.cgi", true},
        {"other case", "/AudioClip/LIST.cgi", "/audioclip/list.cgi", true},
        {"prefix only", "/audioclip/list.cgi", "/audioclip/list.cg", false},
        {"empty", "", "", true},
        {"letters next to @ and [ stay apart", "@[", "`{", false},
        {"CP949 byte is not folded", "\xC1", "\xE1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EqualsNoCase(c.strA, c.strB), c.bEqual) << c.pName;
}
