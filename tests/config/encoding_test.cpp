/*
 * Checks the two converters between CP949, called ANSI here, and UTF-8: round trips, tables of
 * damaged input and use from several threads. What cannot be converted becomes '?' and the text
 * around it still comes through. The tables also fix how many '?' a damaged sequence yields.
 */
#include "config/encoding.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// "테스트 비상벨" in CP949 and in UTF-8.
const std::string kKoreanCp949 = "\xC5\xD7\xBD\xBA\xC6\xAE \xBA\xF1\xBB\xF3\xBA\xA7";
const std::string kKoreanUtf8 = "테스트 비상벨";

} // namespace

TEST(Encoding, KoreanRoundTrip)
{
    EXPECT_EQ(AnsiToUtf8(kKoreanCp949), kKoreanUtf8);
    EXPECT_EQ(Utf8ToAnsi(kKoreanUtf8), kKoreanCp949);
    // A syllable only the extended code page has (outside the older KS X 1001 set).
    EXPECT_EQ(Utf8ToAnsi("똠"), "\x8C\x63");
    EXPECT_EQ(AnsiToUtf8("\x8C\x63"), "똠");
}

TEST(Encoding, HangulTakesThreeUtf8BytesForTwoCp949Bytes)
{
    const std::string syllables = "\xC7\xD1\xB1\xDB\xC8\xAD\xC0\xE7\xB4\xEB\xC7\xC7"; // 6 syllables
    const std::string utf8 = AnsiToUtf8(syllables);
    // 6 syllables x 3 bytes = 18, from 12 bytes in: an output sized by the input's length would be
    // too small.
    EXPECT_EQ(utf8.size(), 18u);
    EXPECT_EQ(Utf8ToAnsi(utf8), syllables);
}

TEST(Encoding, AnsiToUtf8Cases)
{
    struct Case {
        const char* pName;
        std::string strInput;
        std::string strExpected;
    };
    // A lead byte with a bad trail byte costs one '?', and the trail byte is read again, so the
    // space survives. The NUL row gives its length, or the literal would already end at 'a'.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII unchanged", "GET /audioclip/list.cgi HTTP/1.1\r\n", "GET /audioclip/list.cgi HTTP/1.1\r\n"},
        {"mixed", "ID=\xC5\xD7", "ID=테"},
        {"lead byte cut off at the end", "ab\xC5", "ab?"},
        {"byte that starts nothing", "a\xFF" "b", "a?b"},
        {"lead byte with a bad trail byte", "\xC5 x", "? x"},
        {"text ends at a NUL", std::string("a\0b", 3), "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnsiToUtf8(c.strInput), c.strExpected) << c.pName;
}

TEST(Encoding, Utf8ToAnsiCases)
{
    struct Case {
        const char* pName;
        std::string strInput;
        std::string strExpected;
    };
    // A sequence cut off at the end of the text gives one '?', but the same two bytes before 'z'
    // give two.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII unchanged", "<Name>clip</Name>", "<Name>clip</Name>"},
        {"character outside CP949", "a😀b", "a?b"},
        {"Thai outside CP949", "x\xE0\xB8\x81y", "x?y"},
        {"lone continuation byte", "a\x80" "b", "a?b"},
        {"invalid byte", "a\xFF" "b", "a?b"},
        {"sequence cut off at the end", "ab\xED\x95", "ab?"},
        {"each byte of a sequence cut off before ASCII", "\xED\x95z", "??z"},
        {"overlong slash", "a\xC0\xAF" "b", "a??b"},
        {"Korean among ASCII", "1=화재|3=경고", "1=\xC8\xAD\xC0\xE7|3=\xB0\xE6\xB0\xED"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.strInput), c.strExpected) << c.pName;
}

TEST(Encoding, ConvertersWorkOnSeveralThreads)
{
    // Each thread has its own converter state; concurrent use gives the same results.
    std::vector<std::thread> threads;
    // Each thread writes its own element, so no lock is needed; the results are read after the
    // joins.
    std::vector<int> failures(4, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 200; ++i) {
                if (AnsiToUtf8(kKoreanCp949) != kKoreanUtf8 || Utf8ToAnsi(kKoreanUtf8) != kKoreanCp949)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < failures.size(); ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}
