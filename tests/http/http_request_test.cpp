// The general HTTP client of scenario HTTP steps against a scripted loopback server: framing
// (Content-Length, chunked, close), redirects, a digest challenge, time-outs, limits.

#include <gtest/gtest.h>

#include <string>

#include "config/secret_text.h"
#include "http/digest_auth.h"
#include "http/http_message.h"
#include "http/http_request.h"
#include "support/scripted_http_server.h"

namespace {

// Sets the URL alone; the tests change further fields where they need them.
HttpRequest Get(const std::string& url)
{
    HttpRequest request;
    request.strUrl = url;
    return request;
}

TEST(HttpUrl, TableOfUrls)
{
    struct Case {
        const char* pUrl;
        bool bValid;
        bool bTls;
        const char* pHost;
        uint16_t nPort;
        const char* pTarget;
    };
    const Case cases[] = {
        {"http://vms/api", true, false, "vms", 80, "/api"},
        {"HTTPS://10.0.0.5:8443/api/events?camera=7", true, true, "10.0.0.5", 8443, "/api/events?camera=7"},
        {"http://vms:81", true, false, "vms", 81, "/"},
        {"http://vms?x=1", true, false, "vms", 80, "/?x=1"},
        {"ftp://vms/", false, false, "", 0, ""},
        {"vms/api", false, false, "", 0, ""},
        {"http://:80/", false, false, "", 0, ""},
        {"http://vms:0/", false, false, "", 0, ""},
        {"http://vms:65536/", false, false, "", 0, ""},
        {"http://vms:8x/", false, false, "", 0, ""},
        {"http://user:pw@vms/", false, false, "", 0, ""},
        {"http://vms/a b", false, false, "", 0, ""},
        {"http://vms/a#frag", false, false, "", 0, ""},
        {"http://[::1]/", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        HttpUrl url;
        std::string problem;
        ASSERT_EQ(ParseHttpUrl(c.pUrl, url, problem), c.bValid) << c.pUrl << ": " << problem;
        // A refused URL has to come with a reason. Its parts are not compared, so the values in
        // those rows are mere fillers.
        if (!c.bValid) {
            EXPECT_FALSE(problem.empty()) << c.pUrl;
            continue;
        }
        EXPECT_EQ(url.bTls, c.bTls) << c.pUrl;
        EXPECT_EQ(url.strHost, c.pHost) << c.pUrl;
        EXPECT_EQ(url.nPort, c.nPort) << c.pUrl;
        EXPECT_EQ(url.strTarget, c.pTarget) << c.pUrl;
    }
}

TEST(HttpChunked, MalformedAndSplitCodings)
{
    // nResult is 1 for a body with its last chunk and trailer, 0 when more bytes are needed and -1
    // for a coding that can't be decoded.
    struct Case {
        const char* pName;
        std::string strRaw;
        int nResult;
        const char* pBody;
    };
    // A chunk counts once its data is whole: "5" followed by two bytes yields nothing yet, while a
    // finished "abc" is kept although the last chunk is still missing. Sizes are hexadecimal, so
    // "11" announces 17 bytes and breaks the cap of 16 before any data has come.
    const Case cases[] = {
        {"whole", "3\r\nabc\r\n0\r\n\r\n", 1, "abc"},
        {"extension and trailer", "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\n", 1, "abcde"},
        {"upper hex", "A\r\n0123456789\r\n0\r\n\r\n", 1, "0123456789"},
        {"data not yet whole", "5\r\nab", 0, ""},
        {"no last chunk yet", "3\r\nabc\r\n", 0, "abc"},
        {"not hex", "zz\r\nabc\r\n0\r\n\r\n", -1, ""},
        {"no CR LF after data", "3\r\nabcd\r\n0\r\n\r\n", -1, ""},
        {"over the cap", "11\r\n", -1, ""},
    };
    for (const Case& c : cases) {
        ChunkedState state;
        std::string body;
        EXPECT_EQ(DecodeChunkedBody(c.strRaw, state, 16, body), c.nResult) << c.pName;
        // After a failure the content of body is not promised, so it is not compared.
        if (c.nResult >= 0) {
            EXPECT_EQ(body, c.pBody) << c.pName;
        }
    }
}

TEST(HttpExchange, ReadsALargeChunkedAnswer)
{
    // The numbered entries make a lost, repeated or swapped chunk show up in the comparison, which
    // a run of one letter would not. The handler refers to body, so body is declared before the
    // server and outlives it.
    std::string body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += "{\"n\":" + std::to_string(i) + "},";
    CScriptedHttpServer server([&](const ScriptedRequest&) {
        return CScriptedHttpServer::ChunkedAnswer(200, body, 1000);
    });
    HttpAnswer answer;
    std::string error;
    ASSERT_TRUE(HttpExchange(Get(server.Url("/big")), answer, error)) << error;
    EXPECT_EQ(answer.nStatus, 200);
    EXPECT_EQ(answer.strBody, body);
}

TEST(HttpExchange, SendsMethodHeadersAndBodyAsGiven)
{
    CScriptedHttpServer server([](const ScriptedRequest&) { return CScriptedHttpServer::Answer(204, ""); });
    HttpRequest request = Get(server.Url("/api/ack?x=1"));
    // A method outside the common ones shows that the name is passed on without a fixed list.
    request.strMethod = "PROPFIND";
    request.vecHeaders = {{"X-Trace", "abc"}, {"Accept", "application/json"}};
    request.strBody = "{\"a\":1}";
    HttpAnswer answer;
    std::string error;
    ASSERT_TRUE(HttpExchange(request, answer, error)) << error;
    EXPECT_EQ(answer.nStatus, 204);
    const ScriptedRequest seen = server.Requests().at(0);
    EXPECT_EQ(seen.strMethod, "PROPFIND");
    EXPECT_EQ(seen.strTarget, "/api/ack?x=1");
    EXPECT_EQ(HttpHeaderValue(seen.strHeader, "x-trace"), "abc");
    EXPECT_EQ(HttpHeaderValue(seen.strHeader, "Accept"), "application/json");
    // The caller's Accept has to replace the client's default, not go out beside it.
    EXPECT_EQ(seen.strHeader.find("Accept: */*"), std::string::npos);
    EXPECT_EQ(seen.strBody, "{\"a\":1}");
}

TEST(HttpExchange, RedirectIsTheAnswerUnlessFollowed)
{
    CScriptedHttpServer server([](const ScriptedRequest& request) {
        if (request.strTarget == "/final")
            return CScriptedHttpServer::Answer(200, "done");
        // /hop/N leads to /hop/N-1, /hop/0 to /final.
        const int n = std::stoi(request.strTarget.substr(5));
        // The Location is a path without a host, so the client has to resolve it against the
        // server it just asked.
        return CScriptedHttpServer::Answer(
            302, "", "Location: " + (n == 0 ? std::string("/final") : "/hop/" + std::to_string(n - 1)));
    });
    HttpAnswer answer;
    std::string error;
    ASSERT_TRUE(HttpExchange(Get(server.Url("/hop/3")), answer, error)) << error;
    EXPECT_EQ(answer.nStatus, 302);
    // A redirect is not followed unless the request says so; the 302 is then a successful exchange
    // with one request.
    EXPECT_EQ(server.RequestCount(), 1);

    // Nine redirects lead from /hop/9 down to /hop/0, and the tenth leads to /final. Starting at
    // /hop/10 adds one and passes the limit.
    HttpRequest follow = Get(server.Url("/hop/9")); // ten redirects: the most followed
    follow.bFollowRedirects = true;
    ASSERT_TRUE(HttpExchange(follow, answer, error)) << error;
    EXPECT_EQ(answer.nStatus, 200);
    EXPECT_EQ(answer.strBody, "done");
    EXPECT_EQ(answer.nRedirects, 10);

    follow.strUrl = server.Url("/hop/10"); // eleven
    EXPECT_FALSE(HttpExchange(follow, answer, error));
    EXPECT_NE(error.find("more than 10 redirects"), std::string::npos) << error;
}

TEST(HttpExchange, AnswersADigestChallengeAndHidesThePassword)
{
    // The known secrets are shared by the whole process, so they are cleared before and after to
    // keep this test apart from the others.
    ForgetSecrets();
    // The block keeps its status line because BuildDigestAuthorization gets it as a whole header.
    // The server's 401 answer writes its own status line, so the handler cuts this one off.
    const std::string challenge =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"vms\", "
        "nonce=\"abc123\", qop=\"auth\", algorithm=MD5\r\n";
    std::string verdict;
    CScriptedHttpServer server([&](const ScriptedRequest& request) {
        const std::string authorization = HttpHeaderValue(request.strHeader, "Authorization");
        if (authorization.empty())
            return CScriptedHttpServer::Answer(401, "", challenge.substr(challenge.find("\r\n") + 2));
        // The answer a correct client computes for this challenge and its own cnonce.
        const std::string expected = BuildDigestAuthorization(
            challenge, request.strMethod, request.strTarget, "admin", "s3cret!pw",
            DigestParamValue(authorization, "cnonce"));
        // A wrong digest gets 403 and not another 401, so it can't be mistaken for a new
        // challenge.
        return CScriptedHttpServer::Answer(authorization == expected ? 200 : 403, "");
    });
    HttpRequest request = Get(server.Url("/api/events"));
    request.eAuth = EHttpAuthKind::Digest;
    request.strLogin = "admin";
    request.strSecret = "s3cret!pw";
    HttpAnswer answer;
    std::string error;
    ASSERT_TRUE(HttpExchange(request, answer, error)) << error;
    EXPECT_EQ(answer.nStatus, 200);
    // The first request goes out without credentials and draws the challenge; the second carries
    // the answer to it.
    EXPECT_EQ(server.RequestCount(), 2);
    // The request head kept for display has a marker in place of the credentials. Even the digest
    // response is left out, since it is computed from the password.
    EXPECT_NE(answer.strRequestHead.find("(password sent)"), std::string::npos) << answer.strRequestHead;
    EXPECT_EQ(answer.strRequestHead.find("response="), std::string::npos) << answer.strRequestHead;
    // Nothing in this test registers the password itself, so redaction works here because it was
    // registered while the exchange ran.
    EXPECT_EQ(RedactSecrets("x s3cret!pw y"), "x *** y");
    ForgetSecrets();
}

TEST(HttpExchange, ASlowAnswerTimesOutAndTheNextRequestSucceeds)
{
    // The handler needs the server it belongs to, so it goes through a pointer that is set after
    // construction and before the first request.
    CScriptedHttpServer* pServer = nullptr;
    CScriptedHttpServer server([&](const ScriptedRequest& request) {
        // Just the first request is held. The second has index 1 and is answered at once.
        if (request.nIndex == 0)
            pServer->Hold(10000); // until the client gave up (released below)
        return CScriptedHttpServer::Answer(200, "late");
    });
    pServer = &server;
    HttpRequest request = Get(server.Url("/slow"));
    request.durTimeout = std::chrono::milliseconds(200);
    HttpAnswer answer;
    std::string error;
    EXPECT_FALSE(HttpExchange(request, answer, error));
    EXPECT_NE(error.find("no whole answer within 200ms"), std::string::npos) << error;
    // Ends the hold on the first answer before the second request goes out.
    server.Release();
    request.durTimeout = std::chrono::milliseconds(5000);
    ASSERT_TRUE(HttpExchange(request, answer, error)) << error;
    EXPECT_EQ(answer.strBody, "late");
}

TEST(HttpExchange, RefusesAnAnswerOverTheBodyCap)
{
    CScriptedHttpServer server([](const ScriptedRequest&) {
        // Three bytes of body are sent, so the refusal has to come from the declared length,
        // before the client tries to collect that much.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
               std::to_string(kMaxHttpAnswerBodyBytes + 1) + "\r\n\r\nabc";
    });
    HttpAnswer answer;
    std::string error;
    EXPECT_FALSE(HttpExchange(Get(server.Url()), answer, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

} // namespace
