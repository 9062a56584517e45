#include "config/xml_escape.h"

#include <gtest/gtest.h>

TEST(XmlEscape, Cases)
{
    struct Case {
        const char* name;
        std::string input;
        std::string escaped;     // XmlEscape
        std::string escapedText; // XmlEscapeText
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
        const std::string original = c.input;
        EXPECT_EQ(XmlEscape(c.input), c.escaped) << c.name;
        EXPECT_EQ(c.input, original) << c.name;
        std::string inPlace = c.input;
        XmlEscapeText(inPlace);
        EXPECT_EQ(inPlace, c.escapedText) << c.name;
    }
}
