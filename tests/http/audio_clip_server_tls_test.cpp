// The audio-clip server over TLS: the same answers and lines as over plain HTTP (curl as a real
// client), and clients that fail or stall the handshake dropped and logged while the next one is
// served.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sys/socket.h>

#include "config/encoding.h"
#include "http/audio_clip_documents.h"
#include "http/http_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tls_context.h"
#include "support/audio_clip_server_fixture.h"
#include "support/fake_http_vms.h"
#include "support/recording_log.h"
#include "support/run_process.h"
#include "support/server_process.h"
#include "support/test_certificates.h"
#include "support/tls_exchange.h"
#include "support/wait_until.h"

namespace {

constexpr const char* kCurlPath = "/usr/bin/curl";
// Slack over the server's read time-out for a drop to show in the log on a loaded machine.
constexpr int kDropSlackMs = 1500;

std::string Post(const std::string& target, const std::string& body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: bell\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One request over TLS (certificate checked against the test CA); what came back until the
// server closed, empty when the handshake failed.
std::string TlsExchange(uint16_t port, const std::string& request)
{
    return ::TlsExchange(port, SharedTestCertificates().CaFile(), request);
}

class AudioClipServerTlsTest : public CAudioClipServerFixture {
protected:
    void SetUp() override
    {
        if (!SharedTestCertificates().Ok())
            GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
        std::string error;
        std::shared_ptr<const CTlsContext> context = CTlsContext::CreateServer(
            SharedTestCertificates().Trusted().strCertFile, SharedTestCertificates().Trusted().strKeyFile, error);
        ASSERT_TRUE(context) << error;
        StartServer(context);
    }

    // A normal list request answers in full.
    void ExpectServed()
    {
        const std::string reply = TlsExchange(m_nPort, Post("/audioclip/list.cgi", ""));
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
        EXPECT_NE(reply.find(AnsiToUtf8(Utf8ToAnsi("화재 대피 안내"))), std::string::npos) << reply;
    }
};

TEST_F(AudioClipServerTlsTest, AfterTheListenLineOneLineSaysHttpsAndTheCertificateSubject)
{
    const std::vector<std::string> messages = m_pLog->Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "HTTP Server listen(0)");
    EXPECT_EQ(messages[1], "HTTP Server speaks HTTPS, certificate subject: CN=localhost");
}

TEST_F(AudioClipServerTlsTest, CurlGetsTheSameAnswersAndTheSameLines)
{
    if (!IsExecutable(kCurlPath))
        GTEST_SKIP() << "curl is not installed (package curl)";
    const std::string base = "https://127.0.0.1:" + std::to_string(m_nPort);
    const ProcessResult list = RunProcess(kCurlPath, {"-sS", "--cacert", SharedTestCertificates().CaFile(),
                                                      "-X", "POST", base + "/audioclip/list.cgi"});
    ASSERT_EQ(list.nExitCode, 0) << list.strStderr;
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(Utf8ToAnsi("1=화재 대피 안내|3=경고 방송"), clips);
    EXPECT_EQ(list.strStdout, AnsiToUtf8(BuildAudioClipListXml(clips)));

    const ProcessResult play = RunProcess(
        kCurlPath, {"-sS", "--cacert", SharedTestCertificates().CaFile(), "-H", "Content-Type: text/xml",
                    "--data-binary", "<AudioPlayRequest><DeviceID>7</DeviceID><TerminalKey>K</TerminalKey><ClipNo>3</ClipNo></AudioPlayRequest>",
                    base + "/audioclip/play.cgi?x=1"});
    ASSERT_EQ(play.nExitCode, 0) << play.strStderr;
    EXPECT_EQ(play.strStdout, AnsiToUtf8(BuildResultXml(200)));
    ASSERT_TRUE(WaitForMessage("[127.0.0.1] POST /audioclip/play.cgi?x=1 -> 200 (HTTP API play)", 5000));
    EXPECT_TRUE(m_pLog->HasMessage(Utf8ToAnsi(
        "[127.0.0.1] POST /audioclip/play.cgi?x=1 -> 200 (HTTP API play) DeviceID=7 TerminalKey=K "
        "ClipNo=3 [경고 방송]")));
    EXPECT_TRUE(m_pLog->HasMessage("[127.0.0.1] POST /audioclip/list.cgi -> 200 (HTTP API list, 2 clips)"));

    // curl refuses the server under a name the certificate lacks, and the server goes on.
    const ProcessResult wrongName = RunProcess(
        kCurlPath, {"-sS", "--cacert", SharedTestCertificates().CaFile(), "--resolve",
                    "other.example:" + std::to_string(m_nPort) + ":127.0.0.1",
                    "https://other.example:" + std::to_string(m_nPort) + "/audioclip/list.cgi"});
    EXPECT_NE(wrongName.nExitCode, 0);
    ExpectServed();
}

TEST_F(AudioClipServerTlsTest, BadHandshakesAreLoggedAndDroppedWithinTheReadTimeOut)
{
    struct Case {
        const char* pName;
        std::string strBytes;    // sent after connecting
        std::string strLogged;   // start of the line that reports the drop
    };
    // A ClientHello record header promising more than ever comes.
    const std::string truncated("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    const Case cases[] = {
        {"plain HTTP", Post("/audioclip/list.cgi", ""), "[127.0.0.1] TLS handshake failed: "},
        {"garbage", std::string(300, '\x5a'), "[127.0.0.1] TLS handshake failed: "},
        {"garbage record of the handshake type", std::string("\x16\x03\x03\x00\x05hello", 10),
         "[127.0.0.1] TLS handshake failed: "},
        {"truncated ClientHello", truncated, "[127.0.0.1] TLS handshake timed out.."},
        {"nothing at all", "", "[127.0.0.1] TLS handshake timed out.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        m_pLog->Clear();
        CSocketHandle socket(TcpConnect("127.0.0.1", m_nPort));
        ASSERT_TRUE(socket.IsValid());
        if (!c.strBytes.empty()) {
            ASSERT_EQ(TcpSendAll(socket.Get(), c.strBytes.data(), static_cast<int>(c.strBytes.size()), 1000),
                      static_cast<int>(c.strBytes.size()));
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitForMessage(c.strLogged, kHttpServerReadTimeoutMs + kDropSlackMs))
            << (m_pLog->Messages().empty() ? std::string("(no line)") : m_pLog->Messages().back());
        EXPECT_LE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(kHttpServerReadTimeoutMs + kDropSlackMs));
        // The server closed the connection: the client reads its end (after any alert bytes).
        char chunk[256];
        EXPECT_TRUE(WaitUntil([&] {
            const ssize_t count = ::recv(socket.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
            return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }, 2000));
        ExpectServed();
    }
}

TEST_F(AudioClipServerTlsTest, AnOversizedRequestIsRefusedAndTheServerGoesOn)
{
    // Declares 50 MB and keeps sending: the reader stops at its cap, so memory stays bounded.
    std::string request = "POST /audioclip/play.cgi HTTP/1.1\r\nHost: bell\r\nContent-Length: 52428800\r\n\r\n";
    request += std::string(2 * 1024 * 1024, 'x');
    const std::string reply = TlsExchange(m_nPort, request);
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(WaitForMessage("[127.0.0.1] receiving a request failed..", 5000));
    ExpectServed();
}

} // namespace
