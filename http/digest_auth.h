#pragma once
// HTTP digest authentication (MD5 and SHA-256, quality of protection "auth") for answering one
// WWW-Authenticate challenge. Stateless; any thread.

#include <string>

// The Authorization value answering the first WWW-Authenticate header of a 401 reply's header
// block, or the empty text when it cannot be answered (no such header, a scheme other than
// Digest, no nonce, an algorithm other than MD5 or SHA-256 in any letter case). The algorithm is
// echoed as the challenge wrote it; any offered qop is answered with "auth"; without qop the
// older form without qop, nc and cnonce is built; an opaque value is echoed last. The cnonce is
// drawn from a cryptographic random source. Values are inserted as given: callers check the
// result for line breaks before it goes into a header.
std::string BuildDigestAuthorization(const std::string& headerBlock, const std::string& method,
                                     const std::string& uri, const std::string& user,
                                     const std::string& password);

// The same with a given cnonce, so that worked examples can be checked exactly.
std::string BuildDigestAuthorization(const std::string& headerBlock, const std::string& method,
                                     const std::string& uri, const std::string& user,
                                     const std::string& password, const std::string& cnonce);

// One parameter of a challenge: the first "name=" (letter case ignored) at the start or after a
// tab, blank or comma; a quoted value runs to the next quote (empty without one, untrimmed),
// another one to the next comma, trimmed. Empty when absent.
std::string DigestParamValue(const std::string& challenge, const std::string& name);

// A fresh client nonce: 16 lower-case hexadecimal digits from a cryptographic random source.
std::string MakeDigestCnonce();
