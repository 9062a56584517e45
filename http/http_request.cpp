/*
 * Sends a scenario's HTTP request and brings back the final answer, following redirects and
 * answering a digest challenge on the way. HttpExchange checks the URL, method and credentials,
 * then loops; in each round ExchangeOnce opens a new connection, under TLS for https, sends the
 * request and lets ReadAnswer take the reply. ReadAnswer frames the body by chunked coding, by
 * Content-Length or by the close of the connection. The loop then decides from the status whether
 * another round follows with a changed URL, method or Authorization. Failures come back as false
 * with a text in error.
 */
#include "http/http_request.h"

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

#include "config/secret_text.h"
#include "emulators/client_exchange.h"
#include "http/digest_auth.h"
#include "http/http_message.h"
#include "http/text_case.h"
#include "net/byte_stream.h"
#include "net/elapsed_time.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tls_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// EVP_EncodeBlock writes 4 characters for every 3 input bytes begun, plus a closing NUL, hence the
// extra byte that the resize drops again. For 4 bytes: 4 * ((4 + 2) / 3) + 1 = 9 bytes of room, of
// which 8 are kept.
std::string Base64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

// Not negative: a deadline already past gives 0, and so does a rest of less than a millisecond.
// readMore takes 0 as time over.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string Endpoint(const HttpUrl& url)
{
    return url.strHost + ":" + std::to_string(url.nPort);
}

// The answer to one request on one connection.
struct OneAnswer {
    std::string strHeader;
    std::string strBody;
};

// Reads the answer header block, then the body as the header frames it. False with error set.
bool ReadAnswer(CByteStream& stream, const std::string& method, Clock::time_point deadline,
                const std::string& timeoutText, OneAnswer& answer, std::string& error)
{
    std::string raw;
    // Left unset: zeroing 64 KiB for every answer was half of what a small HTTP step cost.
    const std::unique_ptr<char[]> pBuffer =
        std::make_unique_for_overwrite<char[]>(kHttpAnswerReadChunkBytes);
    char* const buffer = pBuffer.get();
    size_t headerEnd = std::string::npos;
    bool closed = false;
    // Appends what one read brings to raw. False means that the time is up; a close only sets
    // closed and returns true, because the caller must judge whether the bytes held so far are
    // enough. A count of 0 adds nothing, and the next call looks at the deadline again.
    const auto readMore = [&]() -> bool {
        const int waitMs = RemainingMs(deadline);
        if (waitMs <= 0) {
            error = "no whole answer within " + timeoutText;
            return false;
        }
        const int got = StreamReceiveSome(stream, buffer, kHttpAnswerReadChunkBytes, waitMs);
        if (got < 0) {
            closed = true;
            return true;
        }
        raw.append(buffer, static_cast<size_t>(got));
        return true;
    };
    while (headerEnd == std::string::npos) {
        if (!readMore())
            return false;
        headerEnd = raw.find("\r\n\r\n");
        // Tested only while the end is missing, so a header that goes on and on cannot fill the
        // memory.
        if (headerEnd == std::string::npos && raw.size() > kMaxHttpAnswerHeaderBytes) {
            error = "the answer's header block is larger than " +
                    std::to_string(kMaxHttpAnswerHeaderBytes) + " bytes";
            return false;
        }
        if (headerEnd == std::string::npos && closed) {
            error = raw.empty() ? "the connection closed without an answer"
                                : "the connection closed inside the answer's header block";
            return false;
        }
    }
    // Keeps the CR LF of the last header line but not the blank line. With the mark at 60 the
    // header gets 62 bytes and 64 are erased, so raw then begins with the first body byte.
    answer.strHeader = raw.substr(0, headerEnd + 2);
    raw.erase(0, headerEnd + 4);
    const int status = HttpStatusCodeOf(answer.strHeader);
    // HttpStatusCodeOf gives 0 when the text has no blank, so a reply in some other protocol ends
    // here and is not read on as a body.
    if (status < 100 || status > 999) {
        error = "the answer does not start with an HTTP status line: " +
                FlattenForLog(answer.strHeader.substr(0, 80));
        return false;
    }
    // These answers carry no body whatever their header says.
    if (EqualsNoCase(method, "HEAD") || (status >= 100 && status < 200) || status == 204 ||
        status == 304)
        return true;
    const std::string tooLarge =
        "the answer body is larger than " + std::to_string(kMaxHttpAnswerBodyBytes) + " bytes";
    // Looked at before Content-Length: when a reply carries both, the declared length plays no
    // part.
    if (ToLowerAscii(HttpHeaderValue(answer.strHeader, "Transfer-Encoding")).find("chunked") !=
        std::string::npos) {
        // Must outlive the rounds of the loop, since it holds the place of the next undecoded byte
        // and whether the last chunk has been seen.
        ChunkedState state;
        for (;;) {
            const int decoded = DecodeChunkedBody(raw, state, kMaxHttpAnswerBodyBytes, answer.strBody);
            if (decoded > 0)
                return true;
            if (decoded < 0) {
                error = answer.strBody.size() >= kMaxHttpAnswerBodyBytes
                            ? tooLarge
                            : "the answer's chunked body is malformed";
                return false;
            }
            // Reached only when the decoder wants more bytes, which a closed connection can no
            // longer bring.
            if (closed) {
                error = "the connection closed inside the answer's chunked body";
                return false;
            }
            // Decoded bytes are not needed again; dropping them keeps the buffer at one chunk.
            raw.erase(0, state.nPos);
            state.nPos = 0;
            if (!readMore())
                return false;
        }
    }
    // A negative result means that no length was given; the body then runs until the server
    // closes, as the request's "Connection: close" asks it to.
    const int declared = ContentLengthOf(answer.strHeader);
    if (declared > 0 && static_cast<size_t>(declared) > kMaxHttpAnswerBodyBytes) {
        error = tooLarge;
        return false;
    }
    // Stops at the declared length without waiting for the close; a length of 0 reads nothing
    // more.
    while (!closed && (declared < 0 || raw.size() < static_cast<size_t>(declared))) {
        if (raw.size() > kMaxHttpAnswerBodyBytes) {
            error = tooLarge;
            return false;
        }
        if (!readMore())
            return false;
    }
    // Only a declared length can show that the body was cut short; without one the close is its
    // normal end.
    if (declared >= 0 && raw.size() < static_cast<size_t>(declared)) {
        error = "the connection closed after " + std::to_string(raw.size()) + " of " +
                std::to_string(declared) + " body bytes";
        return false;
    }
    if (raw.size() > kMaxHttpAnswerBodyBytes) {
        error = tooLarge;
        return false;
    }
    answer.strBody = declared >= 0 ? raw.substr(0, static_cast<size_t>(declared)) : raw;
    return true;
}

// One request on a new connection. False with error set.
bool ExchangeOnce(const HttpUrl& url, const HttpRequest& request, const std::string& method,
                  const std::string& body, const std::string& authorization,
                  const std::string& shownAuthorization, OneAnswer& answer,
                  std::string& requestHead, std::string& error)
{
    // Set before connecting, so the TLS handshake, the sending and the answer share what is left
    // of it. Each round of HttpExchange gets a new deadline, so a redirected request may take
    // longer than durTimeout altogether.
    const Clock::time_point deadline = Clock::now() + request.durTimeout;
    const std::string timeoutText = std::to_string(request.durTimeout.count()) + "ms";
    // Host names the port only when it is not the usual one: http on 8080 gives "Host: name:8080",
    // on 80 just "Host: name".
    const bool defaultPort = url.nPort == (url.bTls ? 443 : 80);
    std::string head = method + " " + url.strTarget + " HTTP/1.1\r\nHost: " + url.strHost +
                       (defaultPort ? "" : ":" + std::to_string(url.nPort)) + "\r\n";
    bool userAgent = false, accept = false;
    // A header the caller gives replaces the default of that name; without this look ahead both
    // would be sent.
    for (const auto& [name, value] : request.vecHeaders) {
        userAgent = userAgent || EqualsNoCase(name, "User-Agent");
        accept = accept || EqualsNoCase(name, "Accept");
    }
    if (!userAgent)
        head += "User-Agent: kestrune\r\n";
    if (!accept)
        head += "Accept: */*\r\n";
    // shownHead grows line by line along with head and differs in the Authorization line alone,
    // where it takes the description instead of the real value.
    std::string shownHead = head;
    for (const auto& [name, value] : request.vecHeaders) {
        // A line break in a value would begin a header line of its own or end the header block
        // early, so it is refused before anything is sent.
        if (!IsHttpToken(name) || HasLineBreak(value)) {
            error = "the header '" + FlattenForLog(name) + "' is not a valid header line";
            return false;
        }
        head += name + ": " + value + "\r\n";
        shownHead += name + ": " + value + "\r\n";
    }
    if (!authorization.empty()) {
        head += "Authorization: " + authorization + "\r\n";
        shownHead += "Authorization: " + shownAuthorization + "\r\n";
    }
    std::string tail;
    // An empty POST, PUT or PATCH still says "Content-Length: 0", which tells the server that no
    // body follows; an empty GET goes without the line.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
        tail += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    tail += "Connection: close\r\n\r\n";
    head += tail;
    shownHead += tail;
    // Set before the connection is tried, so the caller has the request text even when connecting
    // or the handshake fails.
    requestHead = shownHead;
    const std::string wire = head + body;

    // Declared before the socket and the stream because locals are destroyed in reverse order:
    // first the stream, then the socket, then the context it was made with. Creating it first also
    // means that a bad TLS setting fails without a connection.
    std::unique_ptr<CTlsContext> context;
    if (url.bTls) {
        context = CTlsContext::CreateClient(request.tls, error);
        if (!context) {
            error = "TLS setup failed: " + error;
            return false;
        }
    }
    int connectError = 0;
    CSocketHandle socket(TcpConnect(url.strHost, url.nPort, std::string(), &connectError));
    if (!socket.IsValid()) {
        error = "connecting to " + Endpoint(url) + " failed: " + SystemErrorText(connectError);
        return false;
    }
    std::unique_ptr<CByteStream> stream;
    if (context) {
        std::unique_ptr<CTlsStream> tls = CTlsStream::CreateClient(*context, socket.Get(), url.strHost);
        if (!tls) {
            error = "TLS with " + Endpoint(url) + ": " +
                    TakeOpenSslError("no TLS connection could be made");
            return false;
        }
        if (!tls->HandshakeWithin(RemainingMs(deadline))) {
            error = "TLS with " + Endpoint(url) + ": " + tls->FailureText();
            return false;
        }
        stream = std::move(tls);
    } else {
        stream = std::make_unique<CPlainStream>(socket.Get());
    }
    // Cleared so that a failure which sets no errno is not reported with the text of some earlier
    // error.
    errno = 0;
    const int sent = StreamSendAll(*stream, wire.data(), static_cast<int>(wire.size()),
                                   RemainingMs(deadline));
    if (sent != static_cast<int>(wire.size())) {
        error = "sending the request to " + Endpoint(url) + " failed" +
                (errno != 0 ? ": " + SystemErrorText(errno) : std::string());
        return false;
    }
    return ReadAnswer(*stream, method, deadline, timeoutText, answer, error);
}

// The URL a Location value leads to from base: an absolute URL, or a path on the same server.
bool ResolveLocation(const HttpUrl& base, const std::string& location, HttpUrl& next,
                     std::string& problem)
{
    // One leading slash keeps the scheme, host and port of base and replaces the target.
    // "//host/x" goes on to ParseHttpUrl, which refuses it for want of a scheme, as it does a
    // relative "page.html".
    if (!location.empty() && location[0] == '/' && (location.size() < 2 || location[1] != '/')) {
        next = base;
        next.strTarget = location;
        // A header value ends at CR LF, but a lone CR or LF may still be inside it and would break
        // the next request line.
        return !HasLineBreak(location);
    }
    return ParseHttpUrl(location, next, problem);
}

} // namespace

bool IsHttpToken(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        // Covers bytes from 0x80 up whichever way char is signed: as negative values they fail the
        // first test, as positive ones the second.
        if (c <= 0x20 || c >= 0x7f)
            return false;
        if (std::string("(),/:;<=>?@[\\]{}\"").find(c) != std::string::npos)
            return false;
    }
    return true;
}

// Works on a local copy and assigns url at the very end, so a failure leaves url as it was and
// sets problem.
bool ParseHttpUrl(const std::string& text, HttpUrl& url, std::string& problem)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            problem = "a URL holds no blanks or control characters (encode a blank as %20)";
            return false;
        }
    }
    const size_t schemeEnd = text.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? std::string()
                                                              : ToLowerAscii(text.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        problem = "the URL must start with http:// or https://";
        return false;
    }
    HttpUrl parsed;
    parsed.bTls = scheme == "https";
    parsed.nPort = parsed.bTls ? 443 : 80;
    const size_t authorityStart = schemeEnd + 3;
    size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = text.size();
    const std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find('@') != std::string::npos) {
        problem = "the URL must not hold a login (give it with auth)";
        return false;
    }
    const size_t colon = authority.rfind(':');
    // Without a colon the position is npos, and substr takes the whole authority as the host.
    parsed.strHost = authority.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        int value = 0;
        bool digits = !port.empty() && port.size() <= 5;
        for (const char c : port) {
            digits = digits && c >= '0' && c <= '9';
            value = value * 10 + (c - '0');
        }
        if (!digits || value < 1 || value > 65535) {
            problem = "the port '" + port + "' is not a number from 1 to 65535";
            return false;
        }
        parsed.nPort = static_cast<uint16_t>(value);
    }
    // Square brackets belong to IPv6 literals: "[::1]:80" is split at its last colon into "[::1]"
    // and 80 and is refused here.
    if (parsed.strHost.empty() || parsed.strHost.find_first_of("[]") != std::string::npos) {
        problem = "the URL names no host (an IPv4 address or a name)";
        return false;
    }
    std::string target = text.substr(authorityEnd);
    if (target.find('#') != std::string::npos) {
        problem = "a URL sent to a server holds no fragment ('#')";
        return false;
    }
    // A request line needs a path, so an empty target becomes "/" and "?a=1" becomes "/?a=1".
    if (target.empty() || target[0] == '?')
        target.insert(0, "/");
    parsed.strTarget = target;
    url = parsed;
    return true;
}

// Returns 1 once the closing blank line is read, 0 when more bytes are needed and -1 for bad or
// oversized input. After 0 the caller may append to raw and call again, as state.nPos moves only
// past parts that are done. For "3", CR LF, "abc", CR LF, "0", CR LF, CR LF it goes to 8 after the
// chunk, to 11 after the zero size and to 13 at the end.
int DecodeChunkedBody(const std::string& raw, ChunkedState& state, size_t maxBody,
                      std::string& body)
{
    for (;;) {
        const size_t lineEnd = raw.find("\r\n", state.nPos);
        // An unfinished line is an error only once it is too long; otherwise its rest may still
        // come.
        if (lineEnd == std::string::npos)
            return raw.size() - state.nPos > kMaxHttpChunkLineBytes ? -1 : 0;
        if (lineEnd - state.nPos > kMaxHttpChunkLineBytes)
            return -1;
        // After the zero-size chunk, lines are skipped unread until an empty one, which ends the
        // body.
        if (state.bTrailer) {
            const bool last = lineEnd == state.nPos;
            state.nPos = lineEnd + 2;
            if (last)
                return 1;
            continue;
        }
        // The size in hexadecimal, then extensions after ';' that carry nothing for us.
        size_t size = 0;
        size_t at = state.nPos;
        for (; at < lineEnd; ++at) {
            const char c = raw[at];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            // Tested before the multiplication, so size cannot overflow however many digits come:
            // with a 16 MiB limit it reaches at most 16 * 16777216 + 15.
            if (size > maxBody)
                return -1;
            size = size * 16 + static_cast<size_t>(digit);
        }
        // At least one digit is needed, and only ';', a blank or a tab may follow: "1a;x" gives
        // 26, "1ag" and an empty line give -1.
        if (at == state.nPos || (at < lineEnd && raw[at] != ';' && raw[at] != ' ' && raw[at] != '\t'))
            return -1;
        // The second test counts what is already decoded, so many small chunks cannot pass the
        // limit together.
        if (size > maxBody || body.size() + size > maxBody)
            return -1;
        if (size == 0) {
            state.bTrailer = true;
            state.nPos = lineEnd + 2;
            continue;
        }
        const size_t dataStart = lineEnd + 2;
        // A chunk is taken only whole, with its closing CR LF. Until then nPos stays on the size
        // line, which the next call parses again.
        if (raw.size() < dataStart + size + 2)
            return 0;
        if (raw.compare(dataStart + size, 2, "\r\n") != 0)
            return -1;
        body.append(raw, dataStart, size);
        state.nPos = dataStart + size + 2;
    }
}

bool HttpExchange(const HttpRequest& request, HttpAnswer& answer, std::string& error)
{
    answer = HttpAnswer();
    HttpUrl url;
    std::string problem;
    if (!ParseHttpUrl(request.strUrl, url, problem)) {
        error = "the URL '" + request.strUrl + "': " + problem;
        return false;
    }
    if (!IsHttpToken(request.strMethod)) {
        error = "the method '" + FlattenForLog(request.strMethod) + "' is not an HTTP token";
        return false;
    }
    std::string authorization, shown;
    // Digest leaves authorization empty here: its value depends on the server's challenge, so the
    // first request goes out without one.
    if (request.eAuth != EHttpAuthKind::None) {
        std::vector<std::string> forms{request.strSecret};
        if (request.eAuth == EHttpAuthKind::Basic) {
            authorization = "Basic " + Base64(request.strLogin + ":" + request.strSecret);
            // Drops the 6 characters of "Basic ": login "a" and secret "b" leave "YTpi". It is
            // listed separately because the bare secret cannot be found in the encoded text.
            forms.push_back(authorization.substr(6));
            shown = "Basic (password sent)";
        } else if (request.eAuth == EHttpAuthKind::Bearer) {
            authorization = "Bearer " + request.strSecret;
            shown = "Bearer (token sent)";
        }
        RegisterSecretForms(forms);
        // The login is tested on its own because Base64 hides a line break in it, and Digest uses
        // it only later.
        if (HasLineBreak(authorization) || HasLineBreak(request.strLogin)) {
            error = "the login or the secret holds a line break";
            return false;
        }
    }
    const Clock::time_point started = Clock::now();
    const HttpUrl origin = url;
    std::string method = request.strMethod;
    std::string body = request.strBody;
    bool digestAnswered = false;
    for (;;) {
        // Credentials go only to the server they were given for, never to one a redirect names.
        const bool sameServer = url.strHost == origin.strHost && url.nPort == origin.nPort &&
                                url.bTls == origin.bTls;
        OneAnswer one;
        // The comparison is with the first URL, not the last hop: a chain that comes back to that
        // server gets the credentials again, while a step from https to http on the same host
        // loses them.
        if (!ExchangeOnce(url, request, method, body, sameServer ? authorization : std::string(),
                          shown, one, answer.strRequestHead, error))
            return false;
        // These fields are overwritten in every round, so the last reply read is the one that
        // stays.
        answer.nStatus = HttpStatusCodeOf(one.strHeader);
        answer.strHeader = std::move(one.strHeader);
        answer.strBody = std::move(one.strBody);
        answer.strFinalUrl = (url.bTls ? "https://" : "http://") + Endpoint(url) + url.strTarget;
        // Counted from before the first round, so it includes each redirect and the digest round
        // before this reply.
        answer.durLatency = Clock::now() - started;
        if (answer.nStatus == 401 && request.eAuth == EHttpAuthKind::Digest && !digestAnswered &&
            sameServer) {
            // Allows one digest attempt per call; a second 401 is returned as the answer instead
            // of looping on a wrong password.
            digestAnswered = true;
            authorization = BuildDigestAuthorization(answer.strHeader, method, url.strTarget,
                                                     request.strLogin, request.strSecret);
            if (authorization.empty() || HasLineBreak(authorization))
                return true; // a challenge we cannot answer: the 401 is the answer
            shown = "Digest username=\"" + request.strLogin + "\", ... (password sent)";
            continue;
        }
        const bool redirect = answer.nStatus == 301 || answer.nStatus == 302 ||
                              answer.nStatus == 303 || answer.nStatus == 307 ||
                              answer.nStatus == 308;
        if (!redirect || !request.bFollowRedirects)
            return true;
        const std::string location = HttpHeaderValue(answer.strHeader, "Location");
        if (location.empty())
            return true;
        // nRedirects counts those already followed: ten are taken, and the eleventh fails.
        if (answer.nRedirects >= kMaxHttpRedirects) {
            error = "more than " + std::to_string(kMaxHttpRedirects) + " redirects (the last to " +
                    FlattenForLog(location) + ")";
            return false;
        }
        HttpUrl next;
        // Resolved against the current URL, so a bare path after a move to another server stays on
        // that server.
        if (!ResolveLocation(url, location, next, problem)) {
            error = "a redirect to '" + FlattenForLog(location) + "' that cannot be followed";
            return false;
        }
        ++answer.nRedirects;
        url = next;
        // 303, and 301/302 after a POST as browsers do, continue with a GET without a body.
        if (answer.nStatus == 303 || ((answer.nStatus == 301 || answer.nStatus == 302) &&
                                      method == "POST")) {
            // 307 and 308, and 301 or 302 after a method other than POST, repeat the same method
            // and body.
            method = "GET";
            body.clear();
        }
    }
}
