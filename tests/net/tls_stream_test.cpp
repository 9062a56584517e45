// TLS streams against a loopback TLS peer: what the client accepts and how it names what it
// refuses, what the server context refuses to load, and bytes through both directions.

#include <chrono>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include "net/byte_stream.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"
#include "support/fake_http_vms.h"
#include "support/loopback_listener.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"

namespace {

// Generous bound of a loopback handshake on a loaded machine.
constexpr int kHandshakeMs = 5000;

// This has to be a macro, because GTEST_SKIP returns from the function it stands in; inside a
// helper function it would leave only the helper. The do-while makes it one statement.
#define REQUIRE_CERTIFICATES()                                                     \
    do {                                                                           \
        if (!SharedTestCertificates().Ok())                                                  \
            GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();    \
    } while (0)

// The server side finishes its handshake a moment after the client's.
bool WaitUntilServerName(const CFakeHttpVms& peer, const std::string& host)
{
    const std::string expected = host == "localhost" ? host : std::string();
    // The connection count matters for an address: the expected name is empty, so the name alone
    // could match before the peer had seen the client.
    return WaitUntil([&] { return peer.LastServerName() == expected && peer.Connections() == 1; });
}

// Waits for the exact count, so one failure too many makes it run into its time-out as well.
bool WaitUntilHandshakeFailures(const CFakeHttpVms& peer, int count)
{
    return WaitUntil([&] { return peer.HandshakeFailures() == count; });
}

// One client handshake with 127.0.0.1:port checked as host.
struct ClientOutcome {
    // These defaults, not OK but without a failure, are what a caller gets when the context or the
    // stream could not be created.
    bool bOk = false;
    ETlsFailure eFailure = ETlsFailure::None;
    std::string strText;
};

// Builds a new context, connection and stream for each call, so no call inherits TLS state from
// another. Problems in the set-up are noted with EXPECT, as a fatal ASSERT needs a function
// without a result.
ClientOutcome Handshake(uint16_t port, const std::string& host, const TlsClientConfig& config,
                        int timeoutMs = kHandshakeMs)
{
    ClientOutcome outcome;
    std::string error;
    std::unique_ptr<CTlsContext> context = CTlsContext::CreateClient(config, error);
    EXPECT_TRUE(context) << error;
    if (!context)
        return outcome;
    CSocketHandle socket(TcpConnect("127.0.0.1", port));
    EXPECT_TRUE(socket.IsValid());
    // The stream is declared after the context and the socket it is created from, so it is
    // destroyed before both.
    std::unique_ptr<CTlsStream> stream = CTlsStream::CreateClient(*context, socket.Get(), host);
    EXPECT_TRUE(stream);
    if (!stream)
        return outcome;
    outcome.bOk = stream->HandshakeWithin(timeoutMs);
    outcome.eFailure = stream->Failure();
    // Result, failure and text are copied out here because the stream ends with this function.
    outcome.strText = stream->FailureText();
    return outcome;
}

TEST(TlsClient, AcceptsOnlyACertificateItCanTrustForTheHost)
{
    REQUIRE_CERTIFICATES();
    const CTestCertificates& certs = SharedTestCertificates();
    struct Case {
        const char* pName;
        const TestCertificate* pServer;
        const char* pHost;
        // Left empty, the system's certificate store is used, which does not hold the test CA.
        std::string strCaFile;
        bool bInsecure;
        ETlsFailure eExpected;
        std::vector<std::string> vecTexts; // the failure text holds each
    };
    // The failure must name the actual cause: a certificate from the known CA with the wrong name
    // is NameMismatch, and an expired one is Expired, not NotTrusted. The texts also have to show
    // the subject or issuer, so a user can recognise the certificate. The insecure cases give no
    // CA file, and a self-signed, misnamed or expired certificate is still accepted.
    const Case cases[] = {
        {"trusted, address", &certs.Trusted(), "127.0.0.1", certs.CaFile(), false, ETlsFailure::None, {}},
        {"trusted, name", &certs.Trusted(), "localhost", certs.CaFile(), false, ETlsFailure::None, {}},
        {"wrong name for an address", &certs.WrongName(), "127.0.0.1", certs.CaFile(), false,
         ETlsFailure::NameMismatch, {"certificate name mismatch", "127.0.0.1", "CN=wrong.example"}},
        {"wrong name for a name", &certs.WrongName(), "localhost", certs.CaFile(), false,
         ETlsFailure::NameMismatch, {"localhost is not named", "issuer CN=Kestrune Test CA"}},
        {"expired", &certs.Expired(), "127.0.0.1", certs.CaFile(), false, ETlsFailure::Expired,
         {"certificate expired on Feb  1 00:00:00 2020 GMT", "subject CN=expired"}},
        {"self-signed", &certs.SelfSigned(), "127.0.0.1", certs.CaFile(), false, ETlsFailure::NotTrusted,
         {"certificate not trusted", "subject CN=Kestrune Self-Signed", "issuer CN=Kestrune Self-Signed",
          "self-signed"}},
        {"unknown CA in the system store", &certs.Trusted(), "127.0.0.1", "", false,
         ETlsFailure::NotTrusted, {"certificate not trusted", "subject CN=localhost",
                                   "issuer CN=Kestrune Test CA"}},
        {"insecure takes a self-signed one", &certs.SelfSigned(), "127.0.0.1", "", true,
         ETlsFailure::None, {}},
        {"insecure takes a wrong name", &certs.WrongName(), "127.0.0.1", "", true, ETlsFailure::None, {}},
        {"insecure takes an expired one", &certs.Expired(), "localhost", "", true, ETlsFailure::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // Each case gets its own peer, as the server certificate is set when the peer starts.
        CFakeHttpVms peer;
        ASSERT_TRUE(peer.StartTls(TestServerContext(*c.pServer), {}));
        TlsClientConfig config;
        config.strCaFile = c.strCaFile;
        config.bInsecure = c.bInsecure;
        const ClientOutcome outcome = Handshake(peer.Port(), c.pHost, config);
        // A handshake counts as successful exactly when no failure is expected, so the result and
        // the failure kind cannot contradict each other.
        EXPECT_EQ(outcome.bOk, c.eExpected == ETlsFailure::None) << outcome.strText;
        EXPECT_EQ(outcome.eFailure, c.eExpected) << outcome.strText;
        for (const std::string& text : c.vecTexts)
            EXPECT_NE(outcome.strText.find(text), std::string::npos) << outcome.strText;
    }
}

TEST(TlsClient, SendsTheNameButNoAddressAsServerName)
{
    REQUIRE_CERTIFICATES();
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        CFakeHttpVms peer;
        ASSERT_TRUE(peer.StartTls(TestServerContext(SharedTestCertificates().Trusted()), {FakeHttpAnswer::Silent()}));
        TlsClientConfig config;
        config.strCaFile = SharedTestCertificates().CaFile();
        // The same certificate serves both hosts, so the handshake succeeds in both rounds and
        // only the server name differs.
        ASSERT_TRUE(Handshake(peer.Port(), host, config).bOk);
        ASSERT_TRUE(WaitUntilServerName(peer, host));
    }
}

TEST(TlsClient, APlainHttpServerIsAFailedHandshakeWithOpenSslsReason)
{
    REQUIRE_CERTIFICATES();
    CFakeHttpVms plain;
    FakeHttpAnswer answer = FakeHttpAnswer::Reply(400, "Bad Request", "no");
    answer.bSkipRead = true; // a plain server's answer to bytes it cannot read
    // The peer speaks no TLS, so the client receives plain HTTP bytes where it expects a TLS
    // record.
    ASSERT_TRUE(plain.Start({answer}));
    TlsClientConfig config;
    config.strCaFile = SharedTestCertificates().CaFile();
    const ClientOutcome outcome = Handshake(plain.Port(), "127.0.0.1", config);
    EXPECT_FALSE(outcome.bOk);
    EXPECT_EQ(outcome.eFailure, ETlsFailure::HandshakeFailed) << outcome.strText;
    // OpenSSL's own reason follows the prefix ("wrong version number", "packet length too long").
    const std::string prefix = "TLS handshake failed: ";
    ASSERT_EQ(outcome.strText.rfind(prefix, 0), 0u) << outcome.strText;
    // The exact wording is left to OpenSSL, so only its presence after the prefix is checked: more
    // than three characters must follow.
    EXPECT_GT(outcome.strText.size(), prefix.size() + 3) << outcome.strText;
}

TEST(TlsClient, ASilentServerEndsTheHandshakeAtItsTimeOutAndTheNextOneWorks)
{
    REQUIRE_CERTIFICATES();
    // A listener that never accepts: the kernel completes the TCP handshake, nothing answers.
    CLoopbackListener listener;
    ASSERT_TRUE(listener.IsValid());
    TlsClientConfig config;
    config.strCaFile = SharedTestCertificates().CaFile();
    constexpr int kShortMs = 300;
    const auto start = std::chrono::steady_clock::now();
    // The TCP connect succeeds, so the 300 ms are spent waiting for a TLS answer that does not
    // come.
    const ClientOutcome outcome = Handshake(listener.Port(), "127.0.0.1", config, kShortMs);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(outcome.bOk);
    EXPECT_EQ(outcome.eFailure, ETlsFailure::TimedOut);
    EXPECT_EQ(outcome.strText, "TLS handshake timed out");
    EXPECT_GE(elapsed, std::chrono::milliseconds(kShortMs));
    // The upper limit is 2300 ms: the time-out plus two seconds for a loaded machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(kShortMs + 2000));

    CFakeHttpVms peer;
    ASSERT_TRUE(peer.StartTls(TestServerContext(SharedTestCertificates().Trusted()), {}));
    // A handshake that timed out must not spoil later ones in the same process.
    EXPECT_TRUE(Handshake(peer.Port(), "127.0.0.1", config).bOk);
}

TEST(TlsStream, CarriesARequestAndItsReplyByteForByte)
{
    REQUIRE_CERTIFICATES();
    // Larger than one TLS record, so reads and writes take several steps.
    const std::string body(40000, 'x');
    // A TLS record carries at most 16384 bytes, so the body of 40000 alone needs three. The
    // declared length must match the body for the peer to know where the request ends.
    const std::string request = "POST /a HTTP/1.1\r\nContent-Length: 40000\r\n\r\n" + body;
    const FakeHttpAnswer answer = FakeHttpAnswer::Reply(200, "OK", std::string(50000, 'y'));
    CFakeHttpVms peer;
    ASSERT_TRUE(peer.StartTls(TestServerContext(SharedTestCertificates().Trusted()), {answer}));

    std::string error;
    TlsClientConfig config;
    config.strCaFile = SharedTestCertificates().CaFile();
    std::unique_ptr<CTlsContext> context = CTlsContext::CreateClient(config, error);
    ASSERT_TRUE(context) << error;
    CSocketHandle socket(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(socket.IsValid());
    std::unique_ptr<CTlsStream> stream = CTlsStream::CreateClient(*context, socket.Get(), "127.0.0.1");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->HandshakeWithin(kHandshakeMs)) << stream->FailureText();
    // The version is negotiated with the local OpenSSL, so either of the two is accepted, but
    // nothing older.
    EXPECT_TRUE(stream->Protocol() == "TLSv1.3" || stream->Protocol() == "TLSv1.2") << stream->Protocol();
    // The result must be the full length; a smaller count would mean that the time-out cut the
    // request short.
    ASSERT_EQ(StreamSendAll(*stream, request.data(), static_cast<int>(request.size()), kHandshakeMs),
              static_cast<int>(request.size()))
        << stream->FailureText();
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeMs);
    for (;;) {
        char chunk[4096];
        // A count of 0 means nothing came within 100 ms and appends nothing. A negative one ends
        // the loop once the peer has closed, and the deadline ends it if the peer never does.
        const int count = StreamReceiveSome(*stream, chunk, sizeof chunk, 100);
        if (count < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        reply.append(chunk, static_cast<size_t>(count));
    }
    // The comparison covers the whole reply with its status line and headers, not just the 50000
    // bytes of body.
    EXPECT_EQ(reply, answer.strBytes);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0], request);
}

TEST(TlsContext, ServerRefusesFilesItCannotServeWithAndSaysWhy)
{
    REQUIRE_CERTIFICATES();
    const CTestCertificates& certs = SharedTestCertificates();
    // This file exists and can be read, so it gets past the check for a missing file and fails
    // only when its content is loaded.
    const std::string garbage = certs.Folder().File("garbage.pem");
    ASSERT_TRUE(WriteTestFile(garbage, "not a certificate\n"));
    // Only the path is formed; the file is never written.
    const std::string missing = certs.Folder().File("missing.pem");
    const std::string folder = certs.Folder().Path();
    struct Case {
        const char* pName;
        std::string strCert;
        std::string strKey;
        std::string strExpected; // empty: loads
    };
    // In the second case each file is valid by itself and only the pair is wrong, so the message
    // has to name both files. The last two expected texts end in a colon and a space, after which
    // a reason of varying wording may follow.
    const Case cases[] = {
        {"matching pair", certs.Trusted().strCertFile, certs.Trusted().strKeyFile, ""},
        {"key of another certificate", certs.Trusted().strCertFile, certs.SelfSigned().strKeyFile,
         "key file " + certs.SelfSigned().strKeyFile + " does not match certificate file " +
             certs.Trusted().strCertFile},
        {"missing certificate", missing, certs.Trusted().strKeyFile,
         "certificate file " + missing + " does not exist"},
        {"missing key", certs.Trusted().strCertFile, missing, "key file " + missing + " does not exist"},
        {"certificate is a folder", folder, certs.Trusted().strKeyFile,
         "certificate file " + folder + " is a folder"},
        {"garbage certificate", garbage, certs.Trusted().strKeyFile,
         "cannot load certificate file " + garbage + ": "},
        {"certificate as key", certs.Trusted().strCertFile, certs.Trusted().strCertFile,
         "cannot load key file " + certs.Trusted().strCertFile + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::string error;
        const std::unique_ptr<CTlsContext> context = CTlsContext::CreateServer(c.strCert, c.strKey, error);
        // Success needs its own branch: an empty expected text is a prefix of any error, so the
        // check below would pass whatever the message said.
        if (c.strExpected.empty()) {
            EXPECT_TRUE(context) << error;
            EXPECT_TRUE(error.empty()) << error;
        } else {
            EXPECT_FALSE(context);
            // Only the start of the message is compared.
            EXPECT_EQ(error.rfind(c.strExpected, 0), 0u) << error;
        }
    }
}

TEST(TlsContext, ClientRefusesACaFileItCannotLoad)
{
    REQUIRE_CERTIFICATES();
    const std::string garbage = SharedTestCertificates().Folder().File("garbage-ca.pem");
    ASSERT_TRUE(WriteTestFile(garbage, "no certificates here\n"));
    // One path does not exist and the other holds no certificate. Either must fail when the
    // context is created, before any connection is made.
    for (const std::string& path : {SharedTestCertificates().Folder().File("none.pem"), garbage}) {
        TlsClientConfig config;
        config.strCaFile = path;
        std::string error;
        EXPECT_FALSE(CTlsContext::CreateClient(config, error));
        // The message must contain the path, so a user can tell which file was refused.
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(TlsServer, RefusesClientsOlderThanTls12)
{
    REQUIRE_CERTIFICATES();
    CFakeHttpVms peer;
    ASSERT_TRUE(peer.StartTls(TestServerContext(SharedTestCertificates().Trusted()), {}));
    // Uses OpenSSL directly in order to build a client limited to the old versions.
    SSL_CTX* pOld = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(pOld, nullptr);
    // Together with the maximum below, this limits the client to TLS 1.0 and 1.1, so it shares no
    // version with a server that starts at 1.2.
    SSL_CTX_set_min_proto_version(pOld, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(pOld, TLS1_1_VERSION);
    // At higher security levels newer OpenSSL refuses these versions by itself, and the client
    // would fail before the server had a chance to refuse it.
    SSL_CTX_set_security_level(pOld, 0);
    CSocketHandle socket(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(socket.IsValid());
    // TcpConnect returns a non-blocking socket. SSL_connect on that could return before the server
    // had answered, and the check for a result other than 1 would pass without proving anything.
    ASSERT_TRUE(SetNonBlocking(socket.Get(), false));
    SSL* pSsl = SSL_new(pOld);
    // SSL_set_fd does not take over the descriptor, so the socket handle still closes it after
    // SSL_free.
    SSL_set_fd(pSsl, socket.Get());
    EXPECT_NE(SSL_connect(pSsl), 1);
    SSL_free(pSsl);
    SSL_CTX_free(pOld);
    // The peer's own count shows that the attempt reached the server and failed there too.
    EXPECT_TRUE(WaitUntilHandshakeFailures(peer, 1));
}

} // namespace
