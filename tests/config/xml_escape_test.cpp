/*
 * Runs one table of strings through both escapers and compares each result with its own expected
 * column. XmlEscape returns a new string and replaces all five markup characters, while
 * XmlEscapeText rewrites its argument and leaves both kinds of quote alone.
 */
#include "config/xml_escape.h"

#include <gtest/gtest.h>

TEST(XmlEscape, Cases)
{
    struct Case {
        const char* pName;
        std::string strInput;
        std::string strEscaped;     // XmlEscape
        std::string strEscapedText; // XmlEscapeText
    };
    const Case cases[] = {
        {"empty", "", "", ""},
        {"the five markup characters", "\"&'<>", "&quot;&amp;&apos;&lt;&gt;", "\"&amp;'&lt;&gt;"},
        {"an existing entity is escaped again", "&lt;", "&amp;lt;", "&amp;lt;"},
        {"plain text unchanged", "Fire exit 3", "Fire exit 3", "Fire exit 3"},
        {"Korean CP949 byte for byte", "\xC5\xD7\xBD\xBA\xC6\xAE", "\xC5\xD7\xBD\xBA\xC6\xAE",
         "\xC5\xD7\xBD\xBA\xC6\xAE"},
        {"repeated and mixed", "a<<b&&c>", "a&lt;&lt;b&amp;&amp;c&gt;", "a&lt;&lt;b&amp;&amp;c&gt;"},
        {"quotes in text", "say \"hi\" 'x'", "say &quot;hi&quot; &apos;x&apos;", "say \"hi\" 'x'"},
    };
    for (const Case& c : cases) {
        // Kept from before the call, so the second check can show that XmlEscape left its argument
        // unchanged.
        const std::string original = c.strInput;
        EXPECT_EQ(XmlEscape(c.strInput), c.strEscaped) << c.pName;
        EXPECT_EQ(c.strInput, original) << c.pName;
        // XmlEscapeText overwrites what it is given, so it works on a copy and the table row stays
        // const.
        std::string inPlace = c.strInput;
        XmlEscapeText(inPlace);
        EXPECT_EQ(inPlace, c.strEscapedText) << c.pName;
    }
}
