/*
 * Answers a server's digest challenge by hashing the credentials together with values picked from
 * it. The BuildDigestAuthorization without a cnonce draws one with MakeDigestCnonce and hands over
 * to the overload that takes one; there DigestParamValue picks the challenge apart and HashHex
 * makes three chained digests. Nothing is kept between calls, and a failure on the way ends as an
 * empty string, so an empty result means there is no answer to send.
 */
#include "http/digest_auth.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "config/hex_text.h"
#include "http/http_message.h"
#include "http/text_case.h"

namespace {

// Each call answers its nonce as if for the first time; a second request on the same nonce would
// need a higher count.
constexpr const char* kNonceCount = "00000001";
constexpr const char* kQopAuth = "auth";
constexpr size_t kSchemeBytes = 7; // "Digest " with its blank
constexpr int kCnonceBytes = 8;    // 16 hexadecimal digits

// The lower-case hexadecimal digest of text; empty if the library fails.
std::string HashHex(const EVP_MD* algorithm, const std::string& text)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                     &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::string();
    // ha1 and ha2 are hashed again as this text, so upper-case digits would lead to a response the
    // server does not compute.
    return HexEncode(digest, length, EHexCase::Lower);
}

} // namespace

std::string MakeDigestCnonce()
{
    unsigned char bytes[kCnonceBytes];
    if (RAND_bytes(bytes, kCnonceBytes) != 1)
        return std::string();
    return HexEncode(bytes, kCnonceBytes, EHexCase::Lower);
}

std::string DigestParamValue(const std::string& challenge, const std::string& name)
{
    // Only the search uses the folded copy; its offsets carry over to challenge, so the value
    // keeps its letter case.
    const std::string folded = ToLowerAscii(challenge);
    const std::string key = ToLowerAscii(name) + "=";
    size_t match = folded.find(key);
    while (match != std::string::npos) {
        // The character before a match tells a whole name from the tail of a longer one: looking
        // for nonce in 'cnonce="x", nonce="y"' skips the hit after the c and returns y.
        const char before = match == 0 ? ' ' : challenge[match - 1];
        if (match == 0 || before == '\t' || before == ' ' || before == ',')
            break;
        match = folded.find(key, match + 1);
    }
    if (match == std::string::npos)
        return std::string();
    const size_t start = match + key.size();
    // A challenge that ends in "qop=" puts start at its size, with no value to read.
    if (start >= challenge.size())
        return std::string();
    if (challenge[start] == '"') {
        const size_t close = challenge.find('"', start + 1);
        if (close == std::string::npos)
            return std::string();
        return challenge.substr(start + 1, close - start - 1);
    }
    const size_t comma = challenge.find(',', start);
    return TrimWhiteSpace(
        challenge.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
}

std::string BuildDigestAuthorization(const std::string& headerBlock, const std::string& method,
                                     const std::string& uri, const std::string& user,
                                     const std::string& password)
{
    // Drawn before the challenge is looked at, so a failed random source also gives the empty text
    // for a challenge without qop, which would not use a cnonce.
    const std::string cnonce = MakeDigestCnonce();
    if (cnonce.empty())
        return std::string(); // no random source: better no answer than a guessable one
    return BuildDigestAuthorization(headerBlock, method, uri, user, password, cnonce);
}

std::string BuildDigestAuthorization(const std::string& headerBlock, const std::string& method,
                                     const std::string& uri, const std::string& user,
                                     const std::string& password, const std::string& cnonce)
{
    const std::string challenge = HttpHeaderValue(headerBlock, "WWW-Authenticate");
    if (challenge.size() < kSchemeBytes || !EqualsNoCase(challenge.substr(0, kSchemeBytes), "Digest "))
        return std::string();

    const std::string realm = DigestParamValue(challenge, "realm");
    const std::string nonce = DigestParamValue(challenge, "nonce");
    const std::string opaque = DigestParamValue(challenge, "opaque");
    std::string algorithm = DigestParamValue(challenge, "algorithm");
    std::string qop = DigestParamValue(challenge, "qop");
    if (nonce.empty())
        return std::string();
    // The default is also written into the header value, though the challenge named no algorithm.
    if (algorithm.empty())
        algorithm = "MD5";
    // A list such as "auth,auth-int" becomes the single word that is both hashed and sent.
    if (!qop.empty())
        qop = kQopAuth; // integrity protection is never offered back

    const EVP_MD* hash = nullptr;
    if (EqualsNoCase(algorithm, "SHA-256"))
        hash = EVP_sha256();
    else if (EqualsNoCase(algorithm, "MD5"))
        hash = EVP_md5();
    else
        return std::string(); // session variants and unknown algorithms are not answered

    const std::string ha1 = HashHex(hash, user + ":" + realm + ":" + password);
    const std::string ha2 = HashHex(hash, method + ":" + uri);
    const std::string response =
        qop.empty() ? HashHex(hash, ha1 + ":" + nonce + ":" + ha2)
                    : HashHex(hash, ha1 + ":" + nonce + ":" + kNonceCount + ":" + cnonce + ":" +
                                        qop + ":" + ha2);
    // All three are checked because an empty ha1 or ha2 would still hash to a well-formed but
    // wrong response.
    if (ha1.empty() || ha2.empty() || response.empty())
        return std::string();

    std::string value = "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" +
                        nonce + "\", uri=\"" + uri + "\", algorithm=" + algorithm;
    if (!qop.empty())
        value += ", qop=" + qop + ", nc=" + kNonceCount + ", cnonce=\"" + cnonce + "\"";
    value += ", response=\"" + response + "\"";
    if (!opaque.empty())
        value += ", opaque=\"" + opaque + "\"";
    return value;
}
