// The secret registry and the control-character display every front end's output passes.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/control_text.h"
#include "config/secret_text.h"

namespace {

TEST(SecretText, EveryRegisteredFormIsHiddenLongestFirst)
{
    // The registry is shared by the whole process; forms left by another test would change what is
    // hidden here, so it is cleared at both ends.
    ForgetSecrets();
    EXPECT_EQ(RedactSecrets("password=abc"), "password=abc");
    EXPECT_FALSE(AnySecretRegistered());
    // The empty form must have no effect, since it would match at every position, and a repeated
    // form must not matter either.
    RegisterSecretForms({"abc", "abc%261", "", "abc"});
    EXPECT_TRUE(AnySecretRegistered());
    struct Case {
        const char* pText;
        const char* pExpected;
    };
    // Each hit is replaced on its own, so "abcabc" gives six stars, not three.
    const Case cases[] = {
        {"password=abc", "password=***"},
        {"abcabc", "******"},
        {"q=abc%261&x", "q=***&x"}, // the longer form goes whole, not as "***%261"
        {"ab c", "ab c"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactSecrets(c.pText), c.pExpected) << c.pText;
    ForgetSecrets();
    EXPECT_EQ(RedactSecrets("abc"), "abc");
}

TEST(SecretText, RegistrationWhileOtherThreadsRedactIsSafeAndBounded)
{
    ForgetSecrets();
    // The reader drops its results; the loop is there to overlap with the registrations below.
    std::thread reader([] {
        for (int i = 0; i < 20000; ++i)
            RedactSecrets("line with secret-7 in it");
    });
    // Ten forms more than the bound, numbered from 0: secret-0 is pushed out and the last one
    // stays.
    for (size_t i = 0; i < kMaxSecretForms + 10; ++i)
        RegisterSecretForms({"secret-" + std::to_string(i)});
    reader.join();
    // The oldest forms went once the bound was passed; the newest stay.
    EXPECT_EQ(RedactSecrets("secret-0"), "secret-0");
    EXPECT_EQ(RedactSecrets("secret-" + std::to_string(kMaxSecretForms + 9)), "***");
    ForgetSecrets();
}

TEST(ControlText, ControlCharactersAreShownAsTheStyleSays)
{
    struct Case {
        const char* pName;
        std::string strText;
        std::string strEscaped;
        std::string strBlanked;
    };
    // Escaped leaves tab and line feed alone and spells out other controls. Blanked gives one
    // blank per control, also for the two bytes C2 9B, but removes a colour sequence altogether,
    // even an unfinished one.
    const Case cases[] = {
        {"plain and Korean", "PASS \xEB\xB9\x84", "PASS \xEB\xB9\x84", "PASS \xEB\xB9\x84"},
        {"title change", "\x1b]0;x\x07y", "\\x1b]0;x\\x07y", " ]0;x y"},
        {"colour", "\x1b[1;31mred\x1b[0m", "\\x1b[1;31mred\\x1b[0m", "red"},
        {"tab, line break, CR, DEL", "a\tb\nc\r\x7f", "a\tb\nc\\x0d\\x7f", "a b c  "},
        {"C1 CSI in UTF-8", "a\xC2\x9B" "2Jb", "a\\u009b2Jb", "a 2Jb"},
        {"U+00A0 is no control", "a\xC2\xA0", "a\xC2\xA0", "a\xC2\xA0"},
        {"a lone ESC at the end", "x\x1b", "x\\x1b", "x "},
        {"an unfinished colour", "x\x1b[31", "x\\x1b[31", "x"},
        {"NUL", std::string("a\0b", 3), "a\\x00b", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(ShowControlCharacters(c.strText), c.strEscaped);
        EXPECT_EQ(ShowControlCharacters(c.strText, EControlText::Blanked), c.strBlanked);
    }
}

} // namespace
