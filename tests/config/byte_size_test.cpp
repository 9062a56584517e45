/*
 * Runs ParseByteSize over a table of texts, checking both the returned verdict and the output
 * value.
 */
#include <gtest/gtest.h>

#include "config/byte_size.h"

namespace {

struct ByteSizeCase {
    const char* pText;
    bool bValid;
    uint64_t nBytes;
};

TEST(ParseByteSize, ReadsBytesAndPowerOf1024SuffixesAndRefusesTheRest)
{
    // 8589934591 is 2^33 - 1, so with G it gives 2^63 - 2^30 and still fits; one more reaches 2^63
    // and is refused.
    const ByteSizeCase cases[] = {
        {"0", true, 0},
        {"4096", true, 4096},
        {"64K", true, 64 * 1024},
        {"64k", true, 64 * 1024},
        {"100M", true, 100ull << 20},
        {"1G", true, 1ull << 30},
        {"8589934591G", true, 8589934591ull << 30},
        {"8589934592G", false, 0},         // past 2^63
        {"99999999999999999999", false, 0}, // past 2^63 without a suffix
        {"", false, 0},
        {"M", false, 0},
        {"-1", false, 0},
        {"1.5G", false, 0},
        {"10 M", false, 0},
        {"10MB", false, 0},
        {"10T", false, 0},
    };
    for (const ByteSizeCase& c : cases) {
        // A marker value shows that a refused text leaves the output untouched.
        uint64_t bytes = 12345;
        EXPECT_EQ(ParseByteSize(c.pText, bytes), c.bValid) << "'" << c.pText << "'";
        EXPECT_EQ(bytes, c.bValid ? c.nBytes : 12345u) << "'" << c.pText << "'";
    }
}

} // namespace
