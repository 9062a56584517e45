// Case-insensitive search in CP949 lines: Latin letters fold, double-byte characters never do.
#include <gtest/gtest.h>

#include <string>

#include "config/encoding.h"
#include "config/text_search.h"

namespace {

struct SearchCase {
    const char* pName;
    std::string strText;   // CP949
    std::string strNeedle; // CP949
    size_t nFrom;
    size_t nExpected;
};

const size_t npos = std::string::npos;

} // namespace

TEST(TextSearch, FindsWithoutCaseOnCharacterStartsOnly)
{
    // "가" is B0 A1; "갂" is B0 A2. Trail bytes 0x41-0x5A and 0x61-0x7A look like Latin letters.
    const std::string trailA = "\xB2\x41";  // a double-byte character whose second byte is 'A'
    const std::string trailLowerA = "\xB2\x61";
    const SearchCase cases[] = {
        {"same case", "12:00:00 RECV: 7E", "RECV", 0, 9},
        {"other case", "12:00:00 RECV: 7E", "recv", 0, 9},
        {"mixed needle", "Connection refused", "cONNECTION", 0, 0},
        {"absent", "Connection refused", "timeout", 0, npos},
        {"empty needle", "abc", "", 0, npos},
        {"needle longer than text", "ab", "abc", 0, npos},
        {"korean", Utf8ToAnsi("12:00:00 음원 재생"), Utf8ToAnsi("재생"), 0, 14},
        {"korean after latin folding", Utf8ToAnsi("Clip 음원"), Utf8ToAnsi("clip 음원"), 0, 0},
        {"from skips an earlier hit", "ab ab", "AB", 1, 3},
        {"trail byte is not a letter", trailA, "A", 0, npos},
        {"trail byte is not folded", trailA, trailLowerA, 0, npos},
        {"trail byte compared exactly", "x" + trailA, trailA, 0, 1},
        {"match never starts inside a character", "\xB0\xB0\xA1", "\xB0\xA1", 0, npos},
    };
    for (const SearchCase& c : cases)
        EXPECT_EQ(FindAnsiNoCase(c.strText, c.strNeedle, c.nFrom), c.nExpected) << c.pName;
}
