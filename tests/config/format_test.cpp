/*
 * Compares FormatString's results with literal texts: a range of printf conversions, the
 * Windows-style I64 length modifier beside the standard ll, and results of widely different
 * lengths. The table calls FormatString while it is being built, so its loop compares finished
 * strings and names the conversion that went wrong.
 */
#include "config/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

TEST(FormatString, Conversions)
{
    struct Case {
        const char* pName;
        std::string strActual;
        std::string strExpected;
    };
    // 2^40 has 32 zero low bits, so a value cut to 32 bits would print 0. The row amid text checks
    // that the argument after a 64-bit one is still read correctly.
    const Case cases[] = {
        {"%s", FormatString("[%s:%d]", "10.0.0.1", 9200), "[10.0.0.1:9200]"},
        {"%02d", FormatString("%02d:%02d:%02d", 7, 5, 59), "07:05:59"},
        {"%04d length prefix", FormatString("%04dCCTV_CALL %s", 16, "1"), "0016CCTV_CALL 1"},
        {"%02X", FormatString("%02X %02X %02X", 0x7E, 0x0A, 0xFF), "7E 0A FF"},
        {"%02x", FormatString("%02x%02x", 0xAB, 0x01), "ab01"},
        {"%08x", FormatString("%08x", 0x1234u), "00001234"},
        {"%d negative", FormatString("%d", INT_MIN), "-2147483648"},
        {"%I64d above 2^32", FormatString("%I64d", static_cast<int64_t>(1) << 40), "1099511627776"},
        {"%I64d negative", FormatString("%I64d", INT64_MIN), "-9223372036854775808"},
        {"%I64d amid text", FormatString("t=%I64d ms, n=%d", static_cast<int64_t>(5000000000), 3),
         "t=5000000000 ms, n=3"},
        {"%I64u", FormatString("%I64u", UINT64_MAX), "18446744073709551615"},
        {"%I64x", FormatString("%I64x", static_cast<uint64_t>(0x123456789A)), "123456789a"},
        {"%%", FormatString("100%% %s", "done"), "100% done"},
        {"no conversions", FormatString("plain"), "plain"},
        {"empty format", FormatString(""), ""},
        {"CP949 bytes pass", FormatString("%s!", "\xC5\xD7\xBD\xBA"), "\xC5\xD7\xBD\xBA!"},
        {"width from argument", FormatString("%*d|", 5, 42), "   42|"},
        {"ll untouched", FormatString("%lld", 1LL << 33), "8589934592"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.strActual, c.strExpected) << c.pName;
}

TEST(FormatString, GrowsBeyondAnyFixedBuffer)
{
    const std::string longText(300, 'x');
    EXPECT_EQ(FormatString("<%s>", longText.c_str()), "<" + longText + ">");
    const std::string huge(100000, 'y');
    const std::string result = FormatString("%s%s%d", huge.c_str(), huge.c_str(), 7);
    // 2 x 100000 + 1 = 200001, and the last digit shows that the end was not cut off.
    EXPECT_EQ(result.size(), 200001u);
    EXPECT_EQ(result.back(), '7');
    // Exactly at the boundary of a 256-byte buffer.
    for (size_t length : {254u, 255u, 256u, 257u}) {
        // 255 characters and the terminator just fill 256 bytes; 256 characters are the first that
        // do not fit.
        const std::string text(length, 'z');
        EXPECT_EQ(FormatString("%s", text.c_str()), text) << length;
    }
}

TEST(FormatString, NullFormatGivesEmptyText)
{
    EXPECT_EQ(FormatString(nullptr), "");
}
