// The text operations on HTTP messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "http/http_message.h"

namespace {

// nExpected is the parsed number as it stands. -1 means that no header was found, but a negative
// header value also comes back negative.
struct LengthCase {
    const char* pName;
    std::string strHeader;
    int nExpected;
};

TEST(ContentLengthOf, ReadsTheDeclaredLength)
{
    // The search starts after the first line and stops at a NUL, so both of those cases give -1.
    // Text that is no number gives 0, just as a declared length of 0 would, while a number beyond
    // the range of int ends at INT_MAX. The NUL case passes its length of 26 because a string
    // built from a plain literal would end at the NUL.
    const LengthCase cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 5", 5},
        {"capitals and blanks", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:    42\r\nX: y", 42},
        {"missing", "HTTP/1.1 200 OK\r\nContent-Type: text/xml", -1},
        {"on the start line only", "Content-Length: 7", -1},
        {"not a number", "POST / HTTP/1.1\r\nContent-Length: abc", 0},
        {"negative", "POST / HTTP/1.1\r\nContent-Length: -3", -3},
        {"first of two", "A\r\nContent-Length: 1\r\nContent-Length: 2", 1},
        {"after a NUL", std::string("A\r\nX: \0\r\nContent-Length: 9", 26), -1},
        {"huge saturates", "A\r\nContent-Length: 99999999999", INT_MAX},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(ContentLengthOf(c.strHeader), c.nExpected) << c.pName;
}

TEST(HttpHeaderValue, FindsTheFirstHeaderInAnyCase)
{
    // The same name stands here twice in different case, so the lookup has to return the Digest
    // line and not the Basic one. The last line has no CR LF and ends in a blank, which checks
    // both the end of the block and the trimming.
    const std::string block = "HTTP/1.1 401 Unauthorized\r\nwww-authenticate:   Digest realm=\"R\"  \r\n"
                              "WWW-Authenticate: Basic\r\nX-Last: tail value ";
    // An empty result stands for a header that was not found, so it can't be told apart from a
    // header with an empty value. The name has to match in full: "X-Las" does not find "X-Last".
    struct Case {
        const char* pName;
        const char* pHeader;
        const char* pExpected;
    } cases[] = {
        {"case folded, trimmed", "WWW-Authenticate", "Digest realm=\"R\""},
        {"last line runs to the end", "x-last", "tail value"},
        {"absent", "Content-Length", ""},
        {"prefix of a name", "X-Las", ""},
        {"start line is no header", "HTTP/1.1 401 Unauthorized", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpHeaderValue(block, c.pHeader), c.pExpected) << c.pName;
}

TEST(HttpStatusCodeOf, ReadsTheNumberAfterTheFirstBlank)
{
    // 0 is the answer whenever no number can be read, whether the text is empty, has no blank or
    // has letters after it.
    struct Case {
        const char* pName;
        const char* pHeader;
        int nExpected;
    } cases[] = {
        {"401", "HTTP/1.1 401 Unauthorized\r\nA: b", 401},
        {"200 without reason", "HTTP/1.1 200", 200},
        {"empty", "", 0},
        {"no blank", "HTTP/1.1", 0},
        {"garbage after blank", "HTTP/1.1 abc", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpStatusCodeOf(c.pHeader), c.nExpected) << c.pName;
}

TEST(FlattenForLog, JoinsLinesAndDropsTabs)
{
    // A CR LF pair becomes one blank, the tab after it adds none, and the final line break leaves
    // no blank at the end.
    EXPECT_EQ(FlattenForLog("<?xml?>\r\n<A>\r\n\t<B>x</B>\r\n</A>\r\n"), "<?xml?> <A> <B>x</B> </A>");
    EXPECT_EQ(FlattenForLog("  one\nline  "), "one line");
    EXPECT_EQ(FlattenForLog(""), "");
}

TEST(LimitForLog, CutsLongValuesAndSaysHowMuchWasLeftOut)
{
    const std::string limit(kMaxLoggedValueBytes, 'a');
    // A double-byte CP949 character straddling the limit is left out whole.
    const std::string straddling = std::string(kMaxLoggedValueBytes - 1, 'a') + "\xB0\xA1" + "bc";
    // The count in the suffix is in bytes. The straddling text is 3 bytes over the limit, but the
    // cut moves back one byte to keep the character whole, so 4 are left out: two of the character
    // and "bc".
    struct Case {
        const char* pName;
        std::string strText;
        std::string strExpected;
    } const cases[] = {
        {"short", "short", "short"},
        {"exactly the limit", limit, limit},
        {"one byte over", limit + "z", limit + "... (1 more bytes)"},
        {"a megabyte", std::string(1000000, 'x'),
         std::string(kMaxLoggedValueBytes, 'x') + "... (" + std::to_string(1000000 - kMaxLoggedValueBytes) +
             " more bytes)"},
        {"character on the limit", straddling,
         std::string(kMaxLoggedValueBytes - 1, 'a') + "... (4 more bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LimitForLog(c.strText), c.strExpected) << c.pName;
}

TEST(HttpReasonText, KnowsTheServedCodes)
{
    EXPECT_EQ(HttpReasonText(200), "OK");
    EXPECT_EQ(HttpReasonText(400), "Bad Request");
    EXPECT_EQ(HttpReasonText(404), "Not Found");
    EXPECT_EQ(HttpReasonText(500), "Internal Server Error");
    EXPECT_EQ(HttpReasonText(503), "Service Unavailable");
    // A code outside the table still gets a text, even a standard one such as 302.
    EXPECT_EQ(HttpReasonText(302), "Unknown");
}

TEST(UrlFormEncode, EncodesBytesAsTheyAre)
{
    // The percent sign is encoded too, so text that was already encoded gets encoded a second
    // time. strText is a std::string so that the NUL case keeps its three bytes.
    struct Case {
        const char* pName;
        std::string strText;
        const char* pExpected;
    } cases[] = {
        {"unreserved stay", "aZ09-_.~", "aZ09-_.~"},
        {"blank is plus", "my id", "my+id"},
        {"reserved", "a&b=c?d/e+f%", "a%26b%3dc%3fd%2fe%2bf%25"},
        {"line breaks", "a\r\nb", "a%0d%0ab"},
        {"CP949 bytes, lower-case hex", "\xB0\xA1", "%b0%a1"},
        {"NUL byte", std::string("a\0b", 3), "a%00b"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlFormEncode(c.strText), c.pExpected) << c.pName;
}

TEST(HttpPasswordForms, CoverTheHeldTheUtf8AndEveryEncodedSpelling)
{
    // "비 p&" held in CP949: BA F1, a blank, "p&".
    const std::vector<std::string> forms = HttpPasswordForms("\xBA\xF1 p&");
    // The blank may be sent as + or %20 and the hex digits in either case, which gives four
    // spellings for one byte form. The check is for membership alone, so the order of the forms
    // and further entries are left open.
    for (const char* expected :
         {"\xBA\xF1 p&", "\xEB\xB9\x84 p&", "%ba%f1+p%26", "%BA%F1+p%26", "%ba%f1%20p%26", "%BA%F1%20p%26",
          "%eb%b9%84+p%26", "%EB%B9%84%20p%26"})
        EXPECT_NE(std::find(forms.begin(), forms.end(), expected), forms.end()) << expected;
}

} // namespace
