// The emergency-bell event request over TLS: the same bytes, lines and digest retry as over
// plain HTTP, its own line for each TLS failure, and real HTTPS servers (httpd with digest
// authentication, nginx) as the VMS.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "http/digest_auth.h"
#include "http/http_message.h"
#include "http/http_server.h"
#include "net/tls_context.h"
#include "support/fake_http_vms.h"
#include "support/recording_log.h"
#include "support/test_certificates.h"
#include "support/tls_peers.h"

namespace {

// Runs the event request over TLS and holds it against the same exchange over plain HTTP, then
// checks the failure code and log line for bad certificates and bad settings, and last talks to
// real web servers. The fixture's bell starts in plain mode; UseTls switches it, and must be
// called before the send it is meant for. Fake servers belong to the single tests, so plain and
// TLS ones can stand side by side. All certificates come from one shared set, and without it the
// tests are skipped.
constexpr std::time_t kEventTime = 1700000000;
constexpr const char* kPassword = "s3cret pw";

// One script serves the plain and the TLS server, so any difference between the two runs comes
// from the transport. The failure cases use it too, although a failed handshake never gets as far
// as an answer.
std::vector<FakeHttpAnswer> DigestScript()
{
    return {FakeHttpAnswer::Reply(401, "Unauthorized", "denied",
                                  "WWW-Authenticate: Digest realm=\"vms\", nonce=\"abc\", qop=\"auth\"\r\n"),
            FakeHttpAnswer::Reply(200, "OK", "<ok/>")};
}

class EventRequestTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves the log and the bell null, which does no harm because gtest does not
        // run the test body after a skip in SetUp.
        if (!SharedTestCertificates().Ok())
            GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
        setenv("TZ", "UTC", 1);
        tzset();
        m_pLog = std::make_shared<CRecordingLog>();
        m_pBell = std::make_unique<CBrannic_HttpServer>(m_pLog);
    }

    // The setting stays on the bell for all later sends until it is replaced. A test that compares
    // with plain HTTP must therefore do its plain run first.
    void UseTls(const std::string& caFile, bool insecure = false)
    {
        TlsClientConfig config;
        config.strCaFile = caFile;
        config.bInsecure = insecure;
        m_pBell->SetEventTls(true, config);
    }

    // The host is both the address to connect to and the name the certificate is checked against,
    // so a test can reach one server under different names.
    bool Send(uint16_t port, const std::string& host = "127.0.0.1",
              const std::string& login = "admin", const std::string& password = kPassword)
    {
        return m_pBell->SendEvent(host, port, login, password, 1, "1", "0012", "Bell", "0", "pressed",
                                  kEventTime);
    }

    std::shared_ptr<CRecordingLog> m_pLog;
    std::unique_ptr<CBrannic_HttpServer> m_pBell;
};

TEST_F(EventRequestTlsTest, SameBytesAndLinesAsPlainHttpWithTheDigestRetry)
{
    CFakeHttpVms plainVms;
    ASSERT_TRUE(plainVms.Start(DigestScript()));
    ASSERT_TRUE(Send(plainVms.Port()));
    plainVms.Stop();
    // These lines are the yardstick for the TLS run. The log is cleared after the copy so that the
    // second run can be compared as a whole.
    const std::vector<std::string> plainLines = m_pLog->Messages();
    m_pLog->Clear();

    CFakeHttpVms tlsVms;
    ASSERT_TRUE(tlsVms.StartTls(TestServerContext(SharedTestCertificates().Trusted()), DigestScript()));
    UseTls(SharedTestCertificates().CaFile());
    EXPECT_TRUE(Send(tlsVms.Port()));
    tlsVms.Stop();
    EXPECT_EQ(m_pBell->GetLastTlsFailure(), ETlsFailure::None);
    EXPECT_EQ(m_pLog->Messages(), plainLines);
    EXPECT_EQ(m_pLog->Messages().back(), "RECV: HTTP 200 <ok/>");

    // The reply closed each connection, so the retry came on a new one, as over plain HTTP.
    EXPECT_EQ(tlsVms.Connections(), 2);
    const std::vector<std::string> plain = plainVms.Requests();
    const std::vector<std::string> tls = tlsVms.Requests();
    ASSERT_EQ(tls.size(), 2u);
    ASSERT_EQ(plain.size(), 2u);
    // The two servers listen on different ports, so their Host lines differ for a harmless reason
    // and are made equal here. If the expected Host line is missing, the request comes back
    // unchanged and the comparison fails.
    const auto withPort = [](std::string request, uint16_t port) {
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        const size_t at = request.find(host);
        return at == std::string::npos ? request : request.replace(at, host.size(), "Host: X\r\n");
    };
    EXPECT_EQ(withPort(tls[0], tlsVms.Port()), withPort(plain[0], plainVms.Port()));
    // Only the client nonce differs in the answered challenge.
    const std::string authorization =
        HttpHeaderValue(tls[1].substr(0, tls[1].find("\r\n\r\n")), "Authorization");
    // The Authorization headers of the two runs cannot be compared directly, as each holds its own
    // client nonce. The expected value is rebuilt from the challenge and the nonce found in the
    // TLS request.
    EXPECT_EQ(authorization,
              BuildDigestAuthorization("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest "
                                       "realm=\"vms\", nonce=\"abc\", qop=\"auth\"",
                                       "POST", "/event/emergencybell.cgi", "admin", kPassword,
                                       DigestParamValue(authorization, "cnonce")));
}

TEST_F(EventRequestTlsTest, EachTlsFailureHasItsOwnLineAndNoGenericOne)
{
    const CTestCertificates& certs = SharedTestCertificates();
    struct Case {
        const char* pName;
        const TestCertificate* pServer; // null: a plain HTTP server
        ETlsFailure eExpected;
        std::string strLineStart;       // after "TLS with [127.0.0.1:port]: "
    };
    // The first two certificates come from the CA that the client trusts, so only the name or the
    // date can be at fault. The self-signed one is its own issuer, which leaves trust as the
    // reason.
    const Case cases[] = {
        {"wrong name", &certs.WrongName(), ETlsFailure::NameMismatch,
         "certificate name mismatch: 127.0.0.1 is not named in the certificate (subject CN=wrong.example, issuer CN=Kestrune Test CA).."},
        {"expired", &certs.Expired(), ETlsFailure::Expired,
         "certificate expired on Feb  1 00:00:00 2020 GMT (subject CN=expired, issuer CN=Kestrune Test CA).."},
        {"self-signed", &certs.SelfSigned(), ETlsFailure::NotTrusted,
         "certificate not trusted (subject CN=Kestrune Self-Signed, issuer CN=Kestrune Self-Signed): self-signed certificate.."},
        {"plain HTTP server", nullptr, ETlsFailure::HandshakeFailed, "TLS handshake failed: "},
    };
    UseTls(certs.CaFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        m_pLog->Clear();
        CFakeHttpVms vms;
        FakeHttpAnswer plainAnswer = FakeHttpAnswer::Reply(400, "Bad Request", "");
        // The client opens with handshake bytes, which hold no HTTP request, so the plain server
        // answers without reading one first.
        plainAnswer.bSkipRead = true;
        ASSERT_TRUE(c.pServer != nullptr ? vms.StartTls(TestServerContext(*c.pServer), DigestScript())
                                         : vms.Start({plainAnswer}));
        EXPECT_FALSE(Send(vms.Port()));
        EXPECT_EQ(m_pBell->GetLastTlsFailure(), c.eExpected);
        const std::vector<std::string> messages = m_pLog->Messages();
        // One SEND line and one TLS line: a general "No response.." after them would make three.
        ASSERT_EQ(messages.size(), 2u);
        const std::string prefix = "TLS with [127.0.0.1:" + std::to_string(vms.Port()) + "]: ";
        // Searching backwards from position 0 can match only at the start, so the library's own
        // wording at the end of the handshake line stays open.
        EXPECT_EQ(messages[1].rfind(prefix + c.strLineStart, 0), 0u) << messages[1];
        vms.Stop();
        // The request with the password in its query is not sent until the handshake has
        // succeeded, so a server that fails the check receives none.
        EXPECT_TRUE(vms.Requests().empty());
    }
}

TEST_F(EventRequestTlsTest, InsecureSaysSoOnEveryRequestAndTakesAnyCertificate)
{
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.StartTls(TestServerContext(SharedTestCertificates().SelfSigned()), DigestScript()));
    UseTls("", true);
    EXPECT_TRUE(Send(vms.Port()));
    const std::string line =
        "TLS with [127.0.0.1:" + std::to_string(vms.Port()) + "]: the certificate is not verified (insecure)..";
    const std::vector<std::string> messages = m_pLog->Messages();
    // The 401 and the 200 each take a connection of their own, and the warning is logged for both,
    // hence two.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 2);
    EXPECT_EQ(messages.back(), "RECV: HTTP 200 <ok/>");
}

TEST_F(EventRequestTlsTest, AMissingCaFileIsLoggedBeforeAnythingIsSent)
{
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.StartTls(TestServerContext(SharedTestCertificates().Trusted()), DigestScript()));
    const std::string missing = SharedTestCertificates().Folder().File("no-such-ca.pem");
    UseTls(missing);
    EXPECT_FALSE(Send(vms.Port()));
    EXPECT_TRUE(m_pLog->HasMessage("TLS setup failed: CA file " + missing + " does not exist.."));
    // The missing file stops the send before it connects, so the server, although it is ready,
    // sees no connection at all.
    EXPECT_EQ(vms.Connections(), 0);
}

TEST_F(EventRequestTlsTest, ApacheWithMd5DigestOverHttps)
{
    if (!IsExecutable(kApachePath))
        GTEST_SKIP() << "Apache httpd is not installed (package apache2)";
    CApacheTlsPeer apache;
    ASSERT_TRUE(apache.Start(SharedTestCertificates().Trusted(), "admin", kPassword)) << apache.Error();
    UseTls(SharedTestCertificates().CaFile());
    // The certificate has to cover the address as well as the name, and the same bell is used for
    // both.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        m_pLog->Clear();
        EXPECT_TRUE(Send(apache.Port(), host));
        const std::vector<std::string> messages = m_pLog->Messages();
        // SEND, the 401 with the retry, and the final 200. The query login does not satisfy this
        // server, so the digest retry runs against a real implementation.
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[1], "RECV: HTTP 401, retry with digest authentication. ID=admin");
        EXPECT_EQ(messages[2], std::string("RECV: HTTP 200 ") + CApacheTlsPeer::kAnswer);
    }
    // A wrong password is refused by httpd, not by the TLS layer.
    m_pLog->Clear();
    EXPECT_FALSE(Send(apache.Port(), "127.0.0.1", "admin", "wrong"));
    EXPECT_EQ(m_pBell->GetLastTlsFailure(), ETlsFailure::None);
    // Only the start is compared because the server's own error page follows. The blank after 401
    // matters: the line that announces a retry has a comma there.
    EXPECT_EQ(m_pLog->Messages().back().rfind("RECV: HTTP 401 ", 0), 0u) << m_pLog->Messages().back();
}

TEST_F(EventRequestTlsTest, NginxAsTheVms)
{
    if (!IsExecutable(kNginxPath))
        GTEST_SKIP() << "nginx is not installed (package nginx)";
    CNginxTlsPeer nginx;
    ASSERT_TRUE(nginx.Start(SharedTestCertificates().Trusted())) << nginx.Error();
    UseTls(SharedTestCertificates().CaFile());
    EXPECT_TRUE(Send(nginx.Port(), "localhost"));
    EXPECT_EQ(m_pLog->Messages().back(), std::string("RECV: HTTP 200 ") + CNginxTlsPeer::kAnswer);

    // The same server under a name its certificate lacks.
    m_pLog->Clear();
    CNginxTlsPeer wrong;
    ASSERT_TRUE(wrong.Start(SharedTestCertificates().WrongName())) << wrong.Error();
    // This certificate comes from the same trusted CA and the bell's settings are unchanged, so
    // the name is the only thing left to fail on.
    EXPECT_FALSE(Send(wrong.Port(), "localhost"));
    EXPECT_EQ(m_pBell->GetLastTlsFailure(), ETlsFailure::NameMismatch);
}

} // namespace
