#pragma once
// The general HTTP/1.1 client of the scenario HTTP steps: any method, any headers, a body, basic,
// digest or bearer authorization, TLS with the same context as the bell's event request, answers
// framed by Content-Length, chunked transfer coding or the peer's close, redirects followed on
// request. One request per connection ("Connection: close"), so no state is kept between calls.
// The bell's own event request (HttpPostXml) stays as it is; this client never touches its bytes.
// Logs nothing; any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "http/http_limits.h"
#include "net/tls_context.h"

// An http:// or https:// URL taken apart. The target is the path with its query ("/" when none).
struct HttpUrl {
    bool bTls = false;
    std::string strHost;
    uint16_t nPort = 80;
    std::string strTarget = "/";
};

// Parses "http[s]://HOST[:PORT][/PATH][?QUERY]" (the scheme in any letter case; no user info, no
// fragment, no blanks or control bytes anywhere). False with problem set ("the scheme must be
// http or https", ...).
bool ParseHttpUrl(const std::string& text, HttpUrl& url, std::string& problem);

// True when text is an HTTP token (a method or a header name): one or more of the visible ASCII
// characters other than the separators "(),/:;<=>?@[\]{}" and the double quote.
bool IsHttpToken(const std::string& text);

enum class EHttpAuthKind { None, Basic, Digest, Bearer };

struct HttpRequest {
    std::string strMethod = "GET";
    std::string strUrl;
    std::vector<std::pair<std::string, std::string>> vecHeaders; // sent in this order after Host
    std::string strBody;          // sent with a Content-Length when not empty
    EHttpAuthKind eAuth = EHttpAuthKind::None;
    std::string strLogin;         // basic, digest
    std::string strSecret;        // the password (basic, digest) or the token (bearer)
    TlsClientConfig tls;          // https URLs only
    std::chrono::milliseconds durTimeout{5000}; // bound of each exchange (connect, send, answer)
    bool bFollowRedirects = false;
};

struct HttpAnswer {
    int nStatus = 0;
    std::string strHeader;        // the final answer's header block, start line included
    std::string strBody;          // its body, chunked coding removed
    std::string strRequestHead;   // the last request's header block, any credential replaced by
                                  // "(password sent)" / "(token sent)"
    std::string strFinalUrl;      // the URL that gave the answer (differs after redirects)
    int nRedirects = 0;
    std::chrono::nanoseconds durLatency{0}; // from the first connect to the final answer's last byte
};

// Sends request and reads its answer, answering one digest challenge and following redirects when
// asked. The secret is registered with RegisterSecretForms before anything is sent. True when an
// answer came (whatever its status); false with error set ("connecting to 127.0.0.1:80 failed:
// Connection refused", "no answer within 5s", "the answer body is larger than 16 MiB", ...).
bool HttpExchange(const HttpRequest& request, HttpAnswer& answer, std::string& error);

// Where the decoding of a chunked body stands between two calls of DecodeChunkedBody.
struct ChunkedState {
    size_t nPos = 0;        // the first byte of raw not yet decoded
    bool bTrailer = false;  // the last chunk came; the trailer lines are being skipped
};

// Removes the chunked transfer coding from raw (the bytes after the header block, growing between
// calls), appending what is whole from state.nPos on to body. Returns 1 when the body is complete,
// 0 when more bytes are needed, -1 when the coding is broken or the body would pass maxBody.
int DecodeChunkedBody(const std::string& raw, ChunkedState& state, size_t maxBody,
                      std::string& body);
