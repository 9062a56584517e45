// Digest authentication: the worked examples of the RFCs and the challenge-reading rules.

#include <gtest/gtest.h>

#include "http/digest_auth.h"

namespace {

// Checks the Authorization value built from the head of a 401 reply: first against published
// examples, then for which challenges get an answer and which give an empty string, and last how a
// single parameter is found in a challenge. Challenge wraps a challenge text in a small 401 head
// that ends without a line break, with another header after it, so the builder has to pick out the
// right line. Fixed client nonces keep the expected hashes constant; real ones appear only where
// the nonce maker itself is tested.
std::string Challenge(const std::string& value)
{
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + value + "\r\nContent-Length: 0";
}

TEST(DigestAuth, Rfc2617Example)
{
    const std::string header = Challenge(
        "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    // The challenge names no algorithm, yet the answer states algorithm=MD5, and of the two
    // offered qop values it picks auth. The client nonce is passed in rather than made inside,
    // which is what lets a known hash be compared.
    EXPECT_EQ(BuildDigestAuthorization(header, "GET", "/dir/index.html", "Mufasa", "Circle Of Life",
                                       "0a4f113b"),
              "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
              "algorithm=MD5, qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
              "response=\"6629fae49393a05397450978507c4ef1\", "
              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
}

TEST(DigestAuth, Rfc7616ExamplesMd5AndSha256)
{
    // The algorithm is left out here so that the two calls below differ in nothing else. The qop
    // list has a blank after its comma, unlike the one in the test above.
    const std::string common =
        "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    const std::string prefix =
        "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", ";
    const std::string suffix = ", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";

    EXPECT_EQ(BuildDigestAuthorization(Challenge("Digest " + common + ", algorithm=MD5"), "GET",
                                       "/dir/index.html", "Mufasa", "Circle of Life", cnonce),
              prefix + "algorithm=MD5, qop=auth, nc=00000001, cnonce=\"" + cnonce +
                  "\", response=\"8ca523f5e9506fed4657c9700eebdbec\"" + suffix);
    // The algorithm stands last in this challenge but still comes before qop in the answer: the
    // order of the answer is fixed and does not follow the challenge.
    EXPECT_EQ(BuildDigestAuthorization(Challenge("Digest " + common + ", algorithm=SHA-256"), "GET",
                                       "/dir/index.html", "Mufasa", "Circle of Life", cnonce),
              prefix + "algorithm=SHA-256, qop=auth, nc=00000001, cnonce=\"" + cnonce +
                  "\", response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\"" +
                  suffix);
}

TEST(DigestAuth, AlgorithmEchoedAsWrittenAndCaseIgnored)
{
    // The scheme word is lower case here as well, so this call also covers matching "digest"
    // without regard to case.
    const std::string lower = BuildDigestAuthorization(
        Challenge("digest realm=\"r\", nonce=\"n\", qop=auth, algorithm=sha-256"), "POST", "/u",
        "id", "pw", "c");
    const std::string upper = BuildDigestAuthorization(
        Challenge("Digest realm=\"r\", nonce=\"n\", qop=auth, algorithm=SHA-256"), "POST", "/u",
        "id", "pw", "c");
    // Stops the test if the lower-case challenge was not answered: on an empty value find gives
    // npos, and the substr below would throw.
    ASSERT_NE(lower.find("algorithm=sha-256,"), std::string::npos) << lower;
    // Same hash either way: only the echoed spelling differs.
    EXPECT_EQ(lower.substr(lower.find("response=")), upper.substr(upper.find("response=")));
    // response="" is 11 characters and a SHA-256 hash in hex is 64, so 75 characters must remain.
    // This also proves that nothing follows the response when the challenge has no opaque.
    EXPECT_EQ(lower.size() - lower.find("response="), std::string("response=\"\"").size() + 64);
}

TEST(DigestAuth, WithoutQopUsesTheOldFormAndEndsWithTheResponse)
{
    // MD5(MD5("id:r:pw") ":" "n" ":" MD5("POST:/u")), computed independently.
    const std::string value = BuildDigestAuthorization(Challenge("Digest realm=\"r\", nonce=\"n\""),
                                                       "POST", "/u", "id", "pw", "ignored");
    // Without qop the client nonce takes no part: "ignored" is neither hashed nor sent, and there
    // is no nc either.
    EXPECT_EQ(value, "Digest username=\"id\", realm=\"r\", nonce=\"n\", uri=\"/u\", algorithm=MD5, "
                     "response=\"2166085fe372c08f910d57b5cd21cf73\"");
}

TEST(DigestAuth, AuthIntAloneIsAnsweredWithAuth)
{
    // The builder takes no request body, so it could not compute the body hash that auth-int
    // needs; it offers auth instead.
    const std::string value = BuildDigestAuthorization(
        Challenge("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""), "POST", "/u", "id", "pw", "c");
    EXPECT_NE(value.find(", qop=auth, nc=00000001, cnonce=\"c\", response="), std::string::npos)
        << value;
}

TEST(DigestAuth, UnanswerableChallengesGiveEmpty)
{
    // An empty result means there is nothing to answer with. The two mixed rows fix that only the
    // first scheme of the first WWW-Authenticate header counts, even when a Digest challenge
    // follows it.
    struct Case {
        const char* pName;
        std::string strHeader;
    } cases[] = {
        {"no header", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0"},
        {"Basic", Challenge("Basic realm=\"r\"")},
        {"Basic then Digest in one header", Challenge("Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\"")},
        {"Basic first of two headers",
         "HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"r\"\r\nWWW-Authenticate: Digest nonce=\"n\""},
        {"no nonce", Challenge("Digest realm=\"r\"")},
        {"empty quoted nonce", Challenge("Digest realm=\"r\", nonce=\"\"")},
        {"session variant", Challenge("Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess")},
        {"unknown algorithm", Challenge("Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256")},
        {"scheme word only", Challenge("Digest")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildDigestAuthorization(c.strHeader, "POST", "/u", "id", "pw", "c"), "") << c.pName;
}

TEST(DigestAuth, EmptyRealmIsSentQuoted)
{
    // A missing realm does not stop the answer, while a missing nonce does, as the table above
    // shows.
    const std::string value = BuildDigestAuthorization(Challenge("Digest nonce=\"n\""), "POST", "/u",
                                                       "id", "pw", "c");
    EXPECT_NE(value.find("realm=\"\", nonce=\"n\""), std::string::npos) << value;
}

TEST(DigestAuth, RealCnonceIsSixteenHexDigitsAndVaries)
{
    const std::string first = MakeDigestCnonce();
    const std::string second = MakeDigestCnonce();
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Sixteen hex digits allow 2^64 values, so two equal ones in a row would point to a constant
    // rather than to chance.
    EXPECT_NE(first, second);
}

TEST(DigestParamValue, SearchRules)
{
    // A name counts only at the start of the text or after a separator, which is why "cnonce"
    // cannot answer for "nonce". A quoted value needs its closing quote or the result is empty,
    // while an unquoted one may simply run to the end of the text.
    struct Case {
        const char* pName;
        const char* pChallenge;
        const char* pParam;
        const char* pExpected;
    } cases[] = {
        {"quoted keeps inner blanks", "Digest nonce=\" a b \", realm=x", "nonce", " a b "},
        {"unquoted ends at comma, trimmed", "Digest nonce=  abc  , realm=x", "nonce", "abc"},
        {"unquoted to the end", "Digest realm=x, nonce=abc", "nonce", "abc"},
        {"cnonce never answers for nonce", "Digest cnonce=\"c\", nonce=\"n\"", "nonce", "n"},
        {"only cnonce", "Digest cnonce=\"c\"", "nonce", ""},
        {"name case ignored, value kept", "Digest NONCE=\"AbC\"", "nonce", "AbC"},
        {"at the very start", "nonce=\"n\"", "nonce", "n"},
        {"after a tab", "Digest\tnonce=n", "nonce", "n"},
        {"no closing quote", "Digest nonce=\"abc", "nonce", ""},
        {"nothing after =", "Digest nonce=", "nonce", ""},
        {"backslash not interpreted", "Digest realm=\"a\\\"b\"", "realm", "a\\"},
        {"inside an earlier quoted value", "Digest realm=\"x, nonce=evil\", nonce=\"good\"", "nonce",
         "evil\""},
        {"absent", "Digest realm=r", "opaque", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestParamValue(c.pChallenge, c.pParam), c.pExpected) << c.pName;
}

} // namespace
