// The audio-clip server answering real HTTP requests on the loopback interface.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sys/socket.h>

#include "config/encoding.h"
#include "http/audio_clip_documents.h"
#include "http/http_message.h"
#include "http/http_server.h"
#include "net/socket_util.h"
#include "support/audio_clip_server_fixture.h"
#include "support/fake_http_vms.h"
#include "support/loopback_listener.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

namespace {

// Builds the full expected answer. The body is turned from CP949 into UTF-8 first, because
// Content-Length counts the bytes sent: a Korean syllable takes two bytes in CP949 and three in
// UTF-8.
std::string Reply(int code, const std::string& reason, const std::string& cp949Body)
{
    const std::string body = AnsiToUtf8(cp949Body);
    return "HTTP/1.1 " + std::to_string(code) + " " + reason +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string Post(const std::string& target, const std::string& body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: bell\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class AudioClipServerTest : public CAudioClipServerFixture {
protected:
    void SetUp() override { StartServer(); }

    // Messages after the listen line, waiting until count of them have been logged.
    std::vector<std::string> Logged(size_t count)
    {
        // One more than count, as the listen line comes first. The result of the wait is not
        // tested: after a time-out the lines that did come are returned, and the caller's
        // comparison shows what is missing. More than count lines may come back.
        WaitUntil([&] { return m_pLog->Count() >= count + 1; });
        std::vector<std::string> messages = m_pLog->Messages();
        if (!messages.empty())
            messages.erase(messages.begin());
        return messages;
    }
};

TEST_F(AudioClipServerTest, ListsTheClipsForAnyLetterCaseAndKeepsTheQueryInTheLog)
{
    // The line names the port that was asked for, 0, not the one the system picked, which the
    // requests use through m_nPort.
    EXPECT_EQ(m_pLog->Messages().front(), "HTTP Server listen(0)");
    const std::string reply =
        RawHttpExchange(m_nPort, "GET /AudioClip/LIST.cgi?channel=1 HTTP/1.1\r\nHost: bell\r\n\r\n");
    // The path matches in mixed case, and clip 3 keeps its number though it is second in the list.
    // The names go to CP949 here and back to UTF-8 in Reply, so the expected bytes are those of
    // the literals.
    EXPECT_EQ(reply, Reply(200, "OK",
                           Utf8ToAnsi("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AudioClipList>\r\n"
                                      "<AudioClip>\r\n<ClipNo>1</ClipNo>\r\n<Name>화재 대피 안내</Name>\r\n</AudioClip>\r\n"
                                      "<AudioClip>\r\n<ClipNo>3</ClipNo>\r\n<Name>경고 방송</Name>\r\n</AudioClip>\r\n"
                                      "</AudioClipList>\r\n")));
    EXPECT_EQ(Logged(1), (std::vector<std::string>{
                             "[127.0.0.1] GET /AudioClip/LIST.cgi?channel=1 -> 200 (HTTP API list, 2 clips)"}));
}

TEST_F(AudioClipServerTest, ConfiguredCodeAndTableChangeWhileRunning)
{
    // The 404 replaces the clip list by the result XML, yet the log line still counts the 2 clips
    // of the table.
    m_pServer->SetResponseCode(404);
    EXPECT_EQ(RawHttpExchange(m_nPort, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n"),
              Reply(404, "Not Found", BuildResultXml(404)));
    m_pServer->SetResponseCode(200);
    m_pServer->SetAudioClips({});
    EXPECT_EQ(RawHttpExchange(m_nPort, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n"),
              Reply(200, "OK", BuildAudioClipListXml({})));
    m_pServer->SetResponseCode(500);
    EXPECT_EQ(RawHttpExchange(m_nPort, Post("/audioclip/play.cgi", "")),
              Reply(500, "Internal Server Error", BuildResultXml(500)));
    // The clip count in the list lines follows the table, from 2 to 0. The play line is waited for
    // but not compared.
    const std::vector<std::string> logged = Logged(4);
    ASSERT_GE(logged.size(), 3u);
    EXPECT_EQ(logged[0], "[127.0.0.1] GET /audioclip/list.cgi -> 404 (HTTP API list, 2 clips)");
    EXPECT_EQ(logged[1], "[127.0.0.1] GET /audioclip/list.cgi -> 200 (HTTP API list, 0 clips)");
}

TEST_F(AudioClipServerTest, PlayRequestsAreLoggedWithTheClipName)
{
    const std::string play = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AudioPlayRequest>\r\n"
                             "\t<DeviceID>7</DeviceID>\r\n\t<TerminalKey>0012</TerminalKey>\r\n"
                             "\t<ClipNo>3</ClipNo>\r\n</AudioPlayRequest>\r\n";
    EXPECT_EQ(RawHttpExchange(m_nPort, Post("/audioclip/play.cgi?x", play)),
              Reply(200, "OK", BuildResultXml(200)));
    std::string unknown = play;
    // Clip 9 is not in the table: the log says unknown clip, while the code stays 200. Post works
    // out the new length from the changed text.
    unknown.replace(unknown.find("<ClipNo>3"), 9, "<ClipNo>9");
    RawHttpExchange(m_nPort, Post("/audioclip/Play.cgi", unknown));
    // With no field to be found, the log shows empty values and adds the body as a second line,
    // where the line break and tab shrink to one space.
    RawHttpExchange(m_nPort, Post("/audioclip/play.cgi", "not xml\r\n\tat all"));
    EXPECT_EQ(Logged(4), (std::vector<std::string>{
                             "[127.0.0.1] POST /audioclip/play.cgi?x -> 200 (HTTP API play) DeviceID=7 "
                             "TerminalKey=0012 ClipNo=3 [" + Utf8ToAnsi("경고 방송") + "]",
                             "[127.0.0.1] POST /audioclip/Play.cgi -> 200 (HTTP API play) DeviceID=7 "
                             "TerminalKey=0012 ClipNo=9 [unknown clip]",
                             "[127.0.0.1] POST /audioclip/play.cgi -> 200 (HTTP API play) DeviceID= "
                             "TerminalKey= ClipNo= [unknown clip]",
                             "[127.0.0.1] body: not xml at all"}));
}

TEST_F(AudioClipServerTest, StopRequestsAndOtherPaths)
{
    RawHttpExchange(m_nPort, Post("/audioclip/stop.cgi",
                                  "<AudioStopRequest><DeviceID>7</DeviceID></AudioStopRequest>"));
    // An empty body still gets its own log line, as neither field was found. In the request
    // before, DeviceID alone was enough to leave that line out.
    RawHttpExchange(m_nPort, Post("/audioclip/stop.cgi", ""));
    EXPECT_EQ(RawHttpExchange(m_nPort, Post("/", Utf8ToAnsi("") + "line one\r\nline two")),
              Reply(200, "OK", BuildResultXml(200)));
    RawHttpExchange(m_nPort, "GET /favicon.ico HTTP/1.1\r\n\r\n");
    // A body longer than its declared length is cut to it.
    RawHttpExchange(m_nPort, "PUT /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef");
    EXPECT_EQ(Logged(7), (std::vector<std::string>{
                             "[127.0.0.1] POST /audioclip/stop.cgi -> 200 (HTTP API stop) DeviceID=7 TerminalKey=",
                             "[127.0.0.1] POST /audioclip/stop.cgi -> 200 (HTTP API stop) DeviceID= TerminalKey=",
                             "[127.0.0.1] body: ",
                             "[127.0.0.1] POST / -> 200 (URL)",
                             "[127.0.0.1] body: line one line two",
                             "[127.0.0.1] GET /favicon.ico -> 200 (URL)",
                             "[127.0.0.1] PUT /x -> 200 (URL)",
                             "[127.0.0.1] body: abc"}));
}

TEST_F(AudioClipServerTest, OversizedRequestIsDroppedAndServingGoesOn)
{
    // 64 KiB of the stated 2,000,000 bytes are sent. The server drops the connection unanswered,
    // unlike a body that merely stalls, which is answered with what came.
    const std::string huge = "POST /audioclip/play.cgi HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n" +
                             std::string(64 * 1024, 'x');
    EXPECT_EQ(RawHttpExchange(m_nPort, huge), "");
    // A request 15 bytes over kMaxHttpMessageBytes whose headers never finish, as it has no line
    // end.
    const std::string endless = "GET /" + std::string(kMaxHttpMessageBytes + 10, 'a');
    EXPECT_EQ(RawHttpExchange(m_nPort, endless), "");
    EXPECT_EQ(RawHttpExchange(m_nPort, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    const std::vector<std::string> logged = Logged(3);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "[127.0.0.1] receiving a request failed..");
    EXPECT_EQ(logged[1], "[127.0.0.1] receiving a request failed..");
}

TEST_F(AudioClipServerTest, IdleConnectionsDoNotHoldUpARealRequest)
{
    // A port scanner, a health check or a VMS that connects early: connections that send nothing.
    constexpr size_t kIdle = 50;
    // Keeps the handles open to the end of the test. A closed one would give the server an end of
    // stream in place of a read that times out.
    std::vector<CSocketHandle> idle;
    for (size_t i = 0; i < kIdle; ++i) {
        idle.push_back(ConnectTestLoopback(m_nPort));
        ASSERT_TRUE(idle.back().IsValid());
    }
    // Answered before even one idle connection's read could have timed out.
    const auto start = std::chrono::steady_clock::now();
    // Were the connections read one after another, this request would wait behind up to 50
    // time-outs; the exchange itself is allowed no more than one.
    const std::string reply = RawHttpExchange(m_nPort, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n",
                                              kHttpServerReadTimeoutMs);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kHttpServerReadTimeoutMs));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The answered request must be the first line, ahead of the time-outs of connections that were
    // opened earlier.
    EXPECT_EQ(Logged(1).front(), "[127.0.0.1] GET /audioclip/list.cgi -> 200 (HTTP API list, 2 clips)");

    // Each idle connection still gets its own read time-out: one line each, then the close.
    const std::vector<std::string> logged = Logged(1 + kIdle);
    EXPECT_EQ(static_cast<size_t>(std::count(logged.begin(), logged.end(),
                                             "[127.0.0.1] receiving a request failed..")), kIdle);
    for (const CSocketHandle& socket : idle) {
        char byte;
        EXPECT_EQ(::recv(socket.Get(), &byte, 1, 0), 0);
    }
}

TEST_F(AudioClipServerTest, AtTheConnectionCapTheLongestIdleMakesRoomForANewClient)
{
    // A flood of silent clients fills every place the server has.
    std::vector<CSocketHandle> idle;
    // Taken before the first connect, so no read on the server can have started earlier. While
    // less than one read time-out has passed since then, none can have timed out.
    const auto firstConnect = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kMaxHttpConnections; ++i) {
        idle.push_back(ConnectTestLoopback(m_nPort));
        ASSERT_TRUE(idle.back().IsValid()) << i;
    }
    // Told apart from room made by a read time-out only when the flood itself was quick.
    const auto filled = std::chrono::steady_clock::now();
    if (filled - firstConnect >= std::chrono::milliseconds(kHttpServerReadTimeoutMs / 2))
        GTEST_SKIP() << "the flood took longer than half a read time-out";
    // A real client is served at once, before any silent connection's read could time out: the
    // oldest silent connection gives up its place.
    const std::string reply = RawHttpExchange(m_nPort, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n",
                                              kHttpServerReadTimeoutMs);
    // Measured from the first connect, not from this request, so the flood and the answer together
    // fit in one read time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - firstConnect,
              std::chrono::milliseconds(kHttpServerReadTimeoutMs));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // No read had timed out yet, so the room came from closing the longest idle.
    const std::vector<std::string> messages = m_pLog->Messages();
    // Giving up a place is not logged as a failed request, so the count stays 0 although a
    // connection was closed.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[127.0.0.1] receiving a request failed.."), 0);
    char byte;
    EXPECT_EQ(::recv(idle.front().Get(), &byte, 1, 0), 0);
    // The newest silent client must still be connected: no data and no end of stream. MSG_DONTWAIT
    // gives -1 at once, where a blocking recv would wait for the server to time out.
    EXPECT_EQ(::recv(idle.back().Get(), &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST_F(AudioClipServerTest, RequestInPiecesAndAStalledBodyAreServedAsBefore)
{
    // The request line arrives in two pieces; another client is served in between.
    CSocketHandle pieces = ConnectTestLoopback(m_nPort);
    ASSERT_TRUE(pieces.IsValid());
    // Cut inside the path, so the server has to keep the first piece until the rest comes; neither
    // half is a request by itself.
    const std::string first = "GET /audioclip/li";
    ASSERT_EQ(::send(pieces.Get(), first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    EXPECT_EQ(RawHttpExchange(m_nPort, "GET /favicon.ico HTTP/1.1\r\n\r\n"), Reply(200, "OK", BuildResultXml(200)));
    const std::string rest = "st.cgi HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(pieces.Get(), rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    std::string reply;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(pieces.Get(), buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(count));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

    // A body that stops short of its declared length is answered at the read time-out with what
    // came.
    const std::string stalled = RawHttpExchange(m_nPort, "PUT /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
                                                2 * kHttpServerReadTimeoutMs);
    // 3 of the 10 stated bytes came. The answer is sent after one read time-out, so the client
    // above waits for up to two.
    EXPECT_EQ(stalled, Reply(200, "OK", BuildResultXml(200)));
    // Lines follow the order in which requests were completed: favicon.ico comes first although
    // the other client connected before it.
    EXPECT_EQ(Logged(4), (std::vector<std::string>{
                             "[127.0.0.1] GET /favicon.ico -> 200 (URL)",
                             "[127.0.0.1] GET /audioclip/list.cgi -> 200 (HTTP API list, 2 clips)",
                             "[127.0.0.1] PUT /x -> 200 (URL)",
                             "[127.0.0.1] body: abc"}));
}

TEST_F(AudioClipServerTest, GiantBodyAndTargetAreCutInTheLog)
{
    const std::string body(100000, 'x');
    const std::string target = "/" + std::string(5000, 't');
    EXPECT_EQ(RawHttpExchange(m_nPort, Post(target, body)), Reply(200, "OK", BuildResultXml(200)));
    // The target has 5001 bytes with its slash, so the note says 5001 less kMaxLoggedValueBytes.
    // The limit must stay below that for this test: a larger one would make the unsigned
    // subtraction wrap round.
    const std::string cutTarget = target.substr(0, kMaxLoggedValueBytes) + "... (" +
                                  std::to_string(target.size() - kMaxLoggedValueBytes) + " more bytes)";
    EXPECT_EQ(Logged(2), (std::vector<std::string>{
                             "[127.0.0.1] POST " + cutTarget + " -> 200 (URL)",
                             "[127.0.0.1] body: " + std::string(kMaxLoggedValueBytes, 'x') + "... (" +
                                 std::to_string(body.size() - kMaxLoggedValueBytes) + " more bytes)"}));
}

TEST_F(AudioClipServerTest, JournalRecordsEveryRequestAsReceived)
{
    CServerJournal& journal = m_pServer->Journal();
    const uint64_t start = journal.LastSeq();
    const std::string body = Utf8ToAnsi("<ClipNo>3</ClipNo>");
    RawHttpExchange(m_nPort, Post("/audioclip/play.cgi?channel=2", AnsiToUtf8(body)));
    RawHttpExchange(m_nPort, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n");
    // An unreadable request is not a request.
    RawHttpExchange(m_nPort, "garbage without an end");
    ASSERT_TRUE(journal.WaitUntil([&] { return journal.LastSeq() >= start + 2; }, std::chrono::milliseconds(5000)));
    const std::vector<ServerEvent> events = journal.EventsAfter(start);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eKind, EServerEventKind::RequestReceived);
    EXPECT_EQ(events[0].strMethod, "POST");
    EXPECT_EQ(events[0].strTarget, "/audioclip/play.cgi?channel=2");
    EXPECT_EQ(events[0].strBody, AnsiToUtf8(body));
    EXPECT_EQ(events[0].nServerPort, m_nPort);
    // The port after the colon is the client's own, picked by the system for each connection, so
    // the prefix alone is compared.
    EXPECT_EQ(events[0].strPeer.rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(events[1].strMethod, "GET");
    EXPECT_EQ(events[1].strTarget, "/audioclip/list.cgi");
    EXPECT_EQ(events[1].strBody, "");
}

TEST_F(AudioClipServerTest, ClosedWindowDropsLinesButRequestsAreStillAnswered)
{
    m_pLog->CloseWindow();
    // Counted after the close, so both the request's line and the direct Log call below must leave
    // the number as it is.
    const size_t before = m_pLog->Count();
    EXPECT_EQ(RawHttpExchange(m_nPort, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
    m_pServer->Log("HTTP Server stopped!");
    EXPECT_EQ(m_pLog->Count(), before);
}

TEST_F(AudioClipServerTest, StopEndsAWaitingReadWithinARound)
{
    CSocketHandle slow = ConnectTestLoopback(m_nPort);
    ASSERT_TRUE(slow.IsValid());
    const auto start = std::chrono::steady_clock::now();
    m_pServer.reset(); // stops and joins while the thread is reading from the silent client
    // Waiting for the silent client's read to run out would take about this long, so the stop has
    // to break into the read.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kHttpServerReadTimeoutMs));
}

TEST(AudioClipServerListen, PortInUseEndsTheThread)
{
    // Stays open to the end of the test, so the port is still taken when the server tries to bind
    // it.
    const CLoopbackListener holder(1, EBindAddress::Any);
    ASSERT_TRUE(holder.IsValid());
    const uint16_t port = holder.Port();

    auto log = std::make_shared<CRecordingLog>();
    CBrannic_HttpServer server(log);
    server.m_nPort = port;
    server.Start();
    ASSERT_TRUE(server.WaitForEnd(5));
    // The failure line is the one message: no ordinary listen line comes before it.
    EXPECT_EQ(log->Messages(),
              (std::vector<std::string>{"HTTP Server listen(" + std::to_string(port) + ") failed.."}));
    EXPECT_EQ(server.GetListenPort(), 0);
}

} // namespace
