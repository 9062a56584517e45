// The emergency-bell event request against a scripted loopback VMS.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "config/encoding.h"
#include "http/digest_auth.h"
#include "http/event_document.h"
#include "http/http_message.h"
#include "http/http_server.h"
#include "support/fake_http_vms.h"
#include "support/recording_log.h"

namespace {

// Sends bell events to a scripted loopback server and compares the request bytes, the return value
// and the log lines. A test first starts the fake server with its answers in order, because
// sending needs the port, then sends and reads back what the server received and what was logged.
// Tests that loop over cases start a fresh server for each one but keep the same bell object, so
// state carried from one exchange to the next would show. After each fixture test the log is
// searched for the password.
constexpr std::time_t kEventTime = 1700000000; // 2023-11-14 22:13:20 UTC
// The blank makes the plain and the form-encoded spelling differ ("s3cret pw" and "s3cret+pw"), so
// the check after each test has to look for both.
constexpr const char* kPassword = "s3cret pw";

// The result lacks the line break of its last header line, so it holds one '\n' fewer than it has
// lines. Without a blank line in the request, find gives npos and the whole text comes back.
std::string Head(const std::string& request)
{
    return request.substr(0, request.find("\r\n\r\n"));
}

// The npos check matters: npos + 4 wraps round to 3, so a request without a blank line would
// return its text from the fourth byte on instead of an empty body.
std::string BodyOf(const std::string& request)
{
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

class EventRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The document holds a local time, so the zone must be fixed for the expected text to
        // match on every machine; tzset makes the C library take up the new value. The setting is
        // not undone and stays for later tests in the same process.
        setenv("TZ", "UTC", 1);
        tzset();
        m_pLog = std::make_shared<CRecordingLog>();
        m_pBell = std::make_unique<CBrannic_HttpServer>(m_pLog);
    }
    void TearDown() override
    {
        m_hVms.Stop();
        // No line may ever show the password.
        for (const std::string& line : m_pLog->Lines())
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        // The first request carries the password form-encoded in its query, so logging the full
        // target would leak this spelling and not the plain one.
        for (const std::string& line : m_pLog->Lines())
            EXPECT_EQ(line.find(UrlFormEncode(kPassword)), std::string::npos) << line;
    }

    // The arguments are awkward on purpose: blanks around the device ID, key and preset must be
    // trimmed, the zeros of "0012" must survive, and "<", ">" and "&" must be escaped in the body.
    // The port is read at the time of the call, so the fixture's server has to be started first.
    bool Send(const std::string& login = "admin", const std::string& host = "127.0.0.1")
    {
        return m_pBell->SendEvent(host, m_hVms.Port(), login, kPassword, 1, " 1 ", "0012 ",
                                  "Bell <1>", " 3", "pressed & held", kEventTime);
    }

    std::shared_ptr<CRecordingLog> m_pLog;
    std::unique_ptr<CBrannic_HttpServer> m_pBell;
    CFakeHttpVms m_hVms;
};

TEST_F(EventRequestTest, FirstRequestBytesAreExact)
{
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(200, "OK", "<Result>\r\n\t<Code>200</Code>\r\n</Result>\r\n")}));
    EXPECT_TRUE(Send("my id"));

    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<EmergencyBellEvent>\r\n"
        "\t<EventType>1</EventType>\r\n\t<DeviceID>1</DeviceID>\r\n"
        "\t<TerminalKey>0012</TerminalKey>\r\n\t<TerminalName>Bell &lt;1&gt;</TerminalName>\r\n"
        "\t<EventTime>1700000000</EventTime>\r\n\t<EventLocalTime>2023-11-14 22:13:20</EventLocalTime>\r\n"
        "\t<Preset>3</Preset>\r\n\t<Description>pressed &amp; held</Description>\r\n"
        "</EmergencyBellEvent>\r\n";
    // The first request always offers the login in the query, where a blank becomes "+". The
    // length is that of the finished body in bytes, after trimming and escaping.
    const std::string expected =
        "POST /event/emergencybell.cgi?id=my+id&password=s3cret+pw HTTP/1.1\r\n"
        "Host: 127.0.0.1:" + std::to_string(m_hVms.Port()) + "\r\n"
        "Content-Type: text/xml; charset=utf-8\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n"
        "Connection: close\r\n\r\n" + body;
    ASSERT_EQ(m_hVms.Requests().size(), 1u);
    EXPECT_EQ(m_hVms.Requests()[0], expected);
    // The SEND line shows the path without its query, which keeps the login and password out of
    // the log. In the RECV line each run of line breaks and tabs in the reply becomes one blank,
    // and the break at the end is dropped.
    EXPECT_EQ(m_pLog->Messages(),
              (std::vector<std::string>{
                  "SEND: POST /event/emergencybell.cgi EventType=1 DeviceID=1 TerminalKey=0012 Preset=3",
                  "RECV: HTTP 200 <Result> <Code>200</Code> </Result>"}));
}

TEST(EventDocument, OptionalLinesLeftOut)
{
    // This test does not use the fixture, so it has to set the time zone itself.
    setenv("TZ", "UTC", 1);
    tzset();
    // Empty texts and a preset of "0" leave out their lines, but a time of 0 is a valid moment and
    // is written in both forms.
    EXPECT_EQ(BuildEmergencyBellEvent(2, "", "", "", "0", "", 0),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<EmergencyBellEvent>\r\n"
              "\t<EventType>2</EventType>\r\n\t<EventTime>0</EventTime>\r\n"
              "\t<EventLocalTime>1970-01-01 00:00:00</EventLocalTime>\r\n</EmergencyBellEvent>\r\n");
    // A preset that is no number, or not positive, is left out; quotes stay; entities are escaped
    // again; times beyond 32 bits are written whole.
    const std::string document =
        BuildEmergencyBellEvent(1, "", "", "", "-2", "say \"&amp;\"", 4102444800LL);
    EXPECT_EQ(document.find("<Preset>"), std::string::npos);
    EXPECT_NE(document.find("\t<Description>say \"&amp;amp;\"</Description>\r\n"), std::string::npos);
    // 4102444800 is above 2147483647, the largest signed 32-bit value, so narrowing the time on
    // the way would print another number.
    EXPECT_NE(document.find("\t<EventTime>4102444800</EventTime>\r\n"), std::string::npos);
}

TEST_F(EventRequestTest, KoreanTextIsUtf8InTheBodyAndCp949InTheQuery)
{
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(200, "OK", "")}));
    const std::string name = Utf8ToAnsi("테스트 비상벨");
    EXPECT_TRUE(m_pBell->SendEvent("127.0.0.1", m_hVms.Port(), Utf8ToAnsi("가"), kPassword, 1, "   ",
                                   "", name, "x", "", kEventTime));
    ASSERT_EQ(m_hVms.Requests().size(), 1u);
    const std::string request = m_hVms.Requests()[0];
    // b0 a1 are the two CP949 bytes of the login; in UTF-8 it would be three bytes, so the query
    // shows which encoding was sent. The hex digits are lower case.
    EXPECT_EQ(request.rfind("POST /event/emergencybell.cgi?id=%b0%a1&password=", 0), 0u) << request;
    EXPECT_NE(BodyOf(request).find("\t<TerminalName>테스트 비상벨</TerminalName>\r\n"), std::string::npos);
    // A device ID of blanks only is empty after trimming, so its element is left out. The log line
    // below still keeps the label with nothing after it, and shows the preset "x" as it was given.
    EXPECT_EQ(BodyOf(request).find("<DeviceID>"), std::string::npos);
    EXPECT_EQ(m_pLog->Messages().front(),
              "SEND: POST /event/emergencybell.cgi EventType=1 DeviceID= TerminalKey= Preset=x");
    // An empty 200 body leaves nothing after the blank.
    EXPECT_EQ(m_pLog->Messages().back(), "RECV: HTTP 200 ");
}

struct DigestCase {
    const char* pName;
    const char* pChallenge;
};

TEST_F(EventRequestTest, DigestRetryAnswersTheChallengeOnce)
{
    const DigestCase cases[] = {
        {"MD5 with qop and opaque", "Digest realm=\"vms\", nonce=\"abc123\", qop=\"auth\", opaque=\"op\""},
        {"SHA-256", "Digest realm=\"vms\", nonce=\"abc123\", qop=\"auth,auth-int\", algorithm=SHA-256"},
        {"no qop", "Digest realm=\"vms\", nonce=\"abc123\""},
    };
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(c.pName);
        m_hVms.Stop();
        m_pLog->Clear();
        CFakeHttpVms vms;
        const std::string challenge = std::string("WWW-Authenticate: ") + c.pChallenge + "\r\n";
        // The script needs both answers: the 401 brings the challenge, and the 200 is there for
        // the retry.
        ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "denied", challenge),
                               FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
        EXPECT_TRUE(m_pBell->SendEvent("127.0.0.1", vms.Port(), "admin", kPassword, 1, "1", "0012",
                                       "", "0", "", kEventTime));
        vms.Stop();
        const std::vector<std::string> requests = vms.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // The retry drops the query, so the login and password no longer travel in the target once
        // digest is used. The body is sent again unchanged.
        EXPECT_EQ(requests[1].rfind("POST /event/emergencybell.cgi HTTP/1.1\r\n", 0), 0u);
        EXPECT_EQ(BodyOf(requests[0]), BodyOf(requests[1]));

        // Rebuild the expected value with the cnonce the bell chose.
        const std::string authorization = HttpHeaderValue(Head(requests[1]), "Authorization");
        // The bell makes a new client nonce for each answer, so the expected value can only be
        // worked out after reading the nonce back from the request.
        const std::string cnonce = DigestParamValue(authorization, "cnonce");
        // The last two characters are cut because the challenge ends in CRLF, while the builder is
        // given a head without a closing line break.
        const std::string replyHead = "HTTP/1.1 401 Unauthorized\r\n" + challenge.substr(0, challenge.size() - 2);
        EXPECT_EQ(authorization, BuildDigestAuthorization(replyHead, "POST", kEmergencyBellPath,
                                                          "admin", kPassword, cnonce));
        // The header sits between Content-Length and Connection, and nothing else was added.
        EXPECT_NE(Head(requests[1]).find("\r\nAuthorization: Digest username=\"admin\""), std::string::npos);
        // Five line breaks separate six lines: the request line, Host, Content-Type,
        // Content-Length, Authorization and Connection. One more header would give six.
        EXPECT_EQ(std::count(requests[1].begin(), requests[1].begin() + Head(requests[1]).size(), '\n'), 5);
        EXPECT_EQ(m_pLog->Messages(),
                  (std::vector<std::string>{
                      "SEND: POST /event/emergencybell.cgi EventType=1 DeviceID=1 TerminalKey=0012 Preset=0",
                      "RECV: HTTP 401, retry with digest authentication. ID=admin",
                      "RECV: HTTP 200 <ok/>"}));
    }
}

TEST_F(EventRequestTest, SecondRefusalEndsWithoutAThirdRequest)
{
    const std::string challenge = "WWW-Authenticate: Digest realm=\"vms\", nonce=\"n\", qop=auth\r\n";
    // The third answer is bait: if the bell tried again after the second 401 it would get a 200,
    // and Send would return true.
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "first", challenge),
                             FakeHttpAnswer::Reply(401, "Unauthorized", "wrong\r\n\tpassword", challenge),
                             FakeHttpAnswer::Reply(200, "OK", "")}));
    EXPECT_FALSE(Send());
    EXPECT_EQ(m_hVms.Requests().size(), 2u);
    EXPECT_EQ(m_pLog->Messages().back(), "RECV: HTTP 401 wrong password");
}

TEST_F(EventRequestTest, BasicChallengeIsNotAnswered)
{
    // The 200 waits here for the same reason as above: any retry after a Basic challenge would
    // succeed and be noticed.
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "",
                                                   "WWW-Authenticate: Basic realm=\"vms\"\r\n"),
                             FakeHttpAnswer::Reply(200, "OK", "")}));
    EXPECT_FALSE(Send());
    EXPECT_EQ(m_hVms.Requests().size(), 1u);
    EXPECT_EQ(m_pLog->Messages().back(), "RECV: HTTP 401, unsupported authentication: Basic realm=\"vms\"");
    // Two lines only, SEND and the refusal, so the reason is not followed by a second, general
    // message.
    EXPECT_EQ(m_pLog->Count(), 2u);
}

TEST_F(EventRequestTest, OtherStatusIsReportedAndFails)
{
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(500, "Internal Server Error", "boom")}));
    EXPECT_FALSE(Send());
    EXPECT_EQ(m_pLog->Messages().back(), "RECV: HTTP 500 boom");
}

TEST_F(EventRequestTest, GiantReplyBodyIsCutInTheLog)
{
    const std::string body(200000, 'r');
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(200, "OK", body)}));
    EXPECT_TRUE(Send());
    // The count of left-out bytes comes from the full body size, so it is right only if the whole
    // reply was read; the cut applies to the log line and not to the read.
    EXPECT_EQ(m_pLog->Messages().back(),
              "RECV: HTTP 200 " + std::string(kMaxLoggedValueBytes, 'r') + "... (" +
                  std::to_string(body.size() - kMaxLoggedValueBytes) + " more bytes)");
}

TEST_F(EventRequestTest, BrokenExchangesLogNoResponse)
{
    FakeHttpAnswer garbage;
    garbage.strBytes = "this is not http";
    FakeHttpAnswer statusOnly;
    statusOnly.strBytes = "HTTP/1.1 200 OK\r\n";
    FakeHttpAnswer endless;
    // The body alone is as long as the cap, so the header lines push the message over it. With no
    // declared length, the reader can notice this only while reading.
    endless.strBytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(kMaxHttpMessageBytes, 'x');
    FakeHttpAnswer declaredTooLong = FakeHttpAnswer::Reply(200, "OK", "");
    declaredTooLong.strBytes = "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\nabc";
    // The server keeps the connection open after three body bytes, so the client has to give up on
    // the declared length alone; waiting for the rest would run into the read time-out.
    declaredTooLong.bHoldOpen = true;
    FakeHttpAnswer headerTooLong;
    // The header value fills the cap and no blank line ever ends the block, so the limit has to
    // hold for headers as well as for bodies.
    headerTooLong.strBytes = "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxHttpMessageBytes, 'y');

    struct Case {
        const char* pName;
        FakeHttpAnswer answer;
    } cases[] = {
        {"garbage then close", garbage},
        {"status line then close", statusOnly},
        {"close without answer", FakeHttpAnswer::CloseAtOnce()},
        {"body over the cap", endless},
        {"declared length over the cap", declaredTooLong},
        {"header block over the cap", headerTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        m_pLog->Clear();
        CFakeHttpVms vms;
        ASSERT_TRUE(vms.Start({c.answer}));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(m_pBell->SendEvent("127.0.0.1", vms.Port(), "admin", kPassword, 1, "1", "", "",
                                        "", "", kEventTime));
        // Each of these ends on the peer's close or the cap, never on the read time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(kHttpClientReadTimeoutMs));
        vms.Stop();
        EXPECT_EQ(m_pLog->Messages().back(), "No response..");
        // The SEND line and "No response.." are all there is: a broken reply gets no RECV line,
        // even when its status line said 200.
        EXPECT_EQ(m_pLog->Count(), 2u);
    }
}

TEST_F(EventRequestTest, SilentServerTimesOutThenNextCallSucceeds)
{
    // The second answer shows that a timed-out exchange leaves nothing behind that would spoil the
    // next call on the same object.
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Silent(), FakeHttpAnswer::Reply(200, "OK", "")}));
    EXPECT_FALSE(Send());
    EXPECT_EQ(m_pLog->Messages().back(), "No response..");
    EXPECT_TRUE(Send());
}

TEST_F(EventRequestTest, SlowReplyIsStillTakenByAnObjectWithoutThread)
{
    // An object whose thread never ran keeps its stop flag set; that must not cut the read short
    // after the first quiet round.
    FakeHttpAnswer slow = FakeHttpAnswer::Reply(200, "OK", "late");
    // Three read rounds pass without data before the reply comes, so a reader that stopped after
    // one empty round would fail here.
    slow.nDelayMs = 3 * kHttpReadRoundMs;
    ASSERT_TRUE(m_hVms.Start({slow}));
    EXPECT_TRUE(Send());
    EXPECT_EQ(m_pLog->Messages().back(), "RECV: HTTP 200 late");
}

TEST_F(EventRequestTest, ConnectFailureIsLogged)
{
    // The server is started without answers just to get a port number that is free again after
    // Stop, so the connection is refused.
    ASSERT_TRUE(m_hVms.Start({}));
    const uint16_t port = m_hVms.Port();
    m_hVms.Stop(); // nothing listens there any more
    EXPECT_FALSE(m_pBell->SendEvent("127.0.0.1", port, "admin", kPassword, 1, "", "", "", "", "",
                                    kEventTime));
    EXPECT_EQ(m_pLog->Messages().back(), "Connecting to [127.0.0.1:" + std::to_string(port) + "] failed..");
}

TEST_F(EventRequestTest, LineBreakInHostOrChallengeIsRefused)
{
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "",
                                                   "WWW-Authenticate: Digest realm=\"a\rX-Evil: 1\", nonce=\"n\"\r\n"),
                             FakeHttpAnswer::Reply(200, "OK", "")}));
    // A bad host is refused before any connection is made, which also leaves the scripted 401
    // unused for the next call.
    EXPECT_FALSE(Send("admin", "127.0.0.1\r\nX-Evil: 1"));
    EXPECT_EQ(m_hVms.Connections(), 0);
    EXPECT_EQ(m_pLog->Messages().back(),
              "Refusing to send a request: the host, target or authorization holds a line break..");

    // Here the first request goes out normally. The realm in the reply holds a bare CR, and since
    // the answer repeats the realm in its Authorization header, the retry is refused after that
    // one request.
    EXPECT_FALSE(Send());
    EXPECT_EQ(m_hVms.Requests().size(), 1u);
    EXPECT_EQ(m_pLog->Messages().back(),
              "Refusing to send a request: the host, target or authorization holds a line break..");

    // A login with a line break reaches the query encoded, but never the digest header.
    m_pLog->Clear();
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "",
                                                 "WWW-Authenticate: Digest realm=\"a\", nonce=\"n\"\r\n")}));
    EXPECT_FALSE(m_pBell->SendEvent("127.0.0.1", vms.Port(), "ad\r\nmin", kPassword, 1, "", "", "",
                                    "", "", kEventTime));
    vms.Stop();
    ASSERT_EQ(vms.Requests().size(), 1u);
    // In the query CR and LF become %0d%0a and cannot end a line. The digest header carries the
    // login unencoded, so the retry is refused and the server sees one request.
    EXPECT_NE(vms.Requests()[0].find("?id=ad%0d%0amin&"), std::string::npos);
}

TEST_F(EventRequestTest, ClosedWindowDropsLines)
{
    ASSERT_TRUE(m_hVms.Start({FakeHttpAnswer::Reply(200, "OK", "")}));
    m_pLog->CloseWindow();
    // The result of a send does not depend on the log: the event still goes out and succeeds
    // although no line can be recorded.
    EXPECT_TRUE(Send());
    EXPECT_EQ(m_pLog->Count(), 0u);
    CBrannic_HttpServer noWindow(nullptr);
    noWindow.Log("dropped"); // nothing to post to: no effect, no leak
}

} // namespace
