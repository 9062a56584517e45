// The NewSol server and its workers against loopback clients.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "config/hex_text.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

namespace {

// Upper limit in milliseconds for one wait on a socket or on a log line. A passing run seldom gets
// near it, because the waits end as soon as the awaited thing happens. Checks that nothing arrives
// pass a short 300 ms of their own, since those have to sit out the whole time.
constexpr int kClientWaitMs = 5000;

// Takes a complete event frame and swaps only its type, so length, body and camera stay valid and
// the server's reaction depends on the type byte alone.
std::vector<uint8_t> FrameWithType(uint8_t type, int32_t camera)
{
    auto frame = BuildNewSolEventFrame(camera);
    // The type follows the three lead bytes 7E F4 F2. With 0xE9 and camera 5 the frame reads 7E F4
    // F2 E9 00 11, then 17 body bytes ending in 00 00 00 05, then 7E: 24 bytes in all.
    frame[3] = type;
    return std::vector<uint8_t>(frame.begin(), frame.end());
}

// One VMS-side client on a loopback connection.
class CTestClient {
public:
    bool Connect(uint16_t port)
    {
        m_hSocket = CSocketHandle(TcpConnect("127.0.0.1", port));
        return m_hSocket.IsValid();
    }
    // A partly sent buffer counts as failure, so a test never goes on with half a frame on the
    // wire.
    bool Send(const std::vector<uint8_t>& bytes)
    {
        return TcpSendAll(m_hSocket.Get(), bytes.data(), static_cast<int>(bytes.size()), kClientWaitMs) ==
               static_cast<int>(bytes.size());
    }
    // Exactly count bytes, or what arrived before the time-out.
    std::vector<uint8_t> Read(size_t count, int timeoutMs = kClientWaitMs)
    {
        std::vector<uint8_t> bytes(count);
        const int received = TcpRecv(m_hSocket.Get(), bytes.data(), static_cast<int>(count), timeoutMs);
        // Both a time-out and a closed connection give an empty vector here. A test that must tell
        // them apart uses SeesClose.
        bytes.resize(received > 0 ? static_cast<size_t>(received) : 0);
        return bytes;
    }
    // True when the server closes the connection within the time-out.
    bool SeesClose(int timeoutMs = kClientWaitMs)
    {
        uint8_t byte = 0;
        return TcpRecv(m_hSocket.Get(), &byte, 1, timeoutMs) < 0;
    }
    void Close() { m_hSocket.Close(); }
    int Get() const { return m_hSocket.Get(); }

private:
    CSocketHandle m_hSocket;
};

size_t CountMessages(const CRecordingLog& log, const std::string& text)
{
    // Works on one local copy, so begin and end belong to the same vector even while server
    // threads keep adding lines. IndexOf does the same.
    const auto messages = log.Messages();
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), text));
}

// For lines whose tail varies, such as a socket number or a dump. A message shorter than the
// prefix simply does not match.
size_t CountPrefix(const CRecordingLog& log, const std::string& prefix)
{
    size_t count = 0;
    for (const std::string& message : log.Messages())
        count += message.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

// Index of the first message equal to text, or -1.
long IndexOf(const CRecordingLog& log, const std::string& text)
{
    const auto messages = log.Messages();
    const auto found = std::find(messages.begin(), messages.end(), text);
    return found == messages.end() ? -1 : static_cast<long>(found - messages.begin());
}

// Counts over the whole log, so a line written before the call satisfies the wait at once. To wait
// for a repeat of a line, pass the total number expected, as with one trigger line per worker.
bool WaitForMessage(const CRecordingLog& log, const std::string& text, size_t count = 1,
                    int timeoutMs = kClientWaitMs)
{
    return WaitUntil([&] { return CountMessages(log, text) >= count; }, timeoutMs);
}

class NewSolServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so test runs do not collide. The real number is
        // known only once the server listens, which is why ListenPort is polled until it is not 0.
        StartNewSolServer(m_pServer, 0, &m_log);
        ASSERT_TRUE(WaitUntil([&] { return m_pServer->ListenPort() != 0; }));
        m_nPort = m_pServer->ListenPort();
        // Waiting for the listen line as well keeps it from turning up later, in the middle of a
        // test that compares or counts log lines.
        ASSERT_TRUE(WaitForMessage(m_log, "NEWSOL Server Listen(" + std::to_string(m_nPort) + ")"));
    }
    // A test that has already called StopNewSolServer leaves a null pointer, so this call is then
    // made on null.
    void TearDown() override { StopNewSolServer(m_pServer); }

    // Connects a client and waits until its worker runs; returns the worker's name.
    std::string Connect(CTestClient& client)
    {
        // Counted before connecting. Counted afterwards, the server's line for this client might
        // already be included, and the wait below would never see the count grow.
        const size_t before = CountPrefix(m_log, "[127.0.0.1 : sock=");
        if (!client.Connect(m_nPort))
            return std::string();
        if (!WaitUntil([&] { return CountPrefix(m_log, "[127.0.0.1 : sock=") > before; }))
            return std::string();
        // Each matching line overwrites the number and other lines leave it alone, so the last
        // accepted connection wins. That is this client as long as a test connects its clients one
        // after another.
        int socketNumber = -1;
        for (const std::string& message : m_log.Messages())
            std::sscanf(message.c_str(), "[127.0.0.1 : sock=%d] connected..", &socketNumber);
        const std::string name = "newsol-worker[" + std::to_string(socketNumber) + "]";
        // The activation line comes from the worker itself. Once it is there, a later event has a
        // running worker to go to, and no start-up line of this client can slip in after a test
        // takes its log count.
        if (!WaitForMessage(m_log, "Worker " + name + " activated.."))
            return std::string();
        return name;
    }

    // Declared before the server, so it is destroyed after it. The server and its workers write to
    // this log through a plain pointer.
    CRecordingLog m_log;
    std::unique_ptr<CBrannic_NewSol> m_pServer;
    uint16_t m_nPort = 0;
};

// The event frame for camera 7 as the log prints it. Length 00 11 announces 17 body bytes: 06, the
// five letters 61 64 6D 69 6E, ten zeros and the 07 that ends the four-byte camera number. The
// space after the last byte is part of the log line, and the comparison is exact.
const char* const kFrameSevenDump =
    "7E F4 F2 E7 00 11 06 61 64 6D 69 6E 00 00 00 00 00 00 00 00 00 00 07 7E ";

TEST_F(NewSolServerTest, TwoClientsReceiveTheSameEventFrame)
{
    CTestClient first, second;
    const std::string firstName = Connect(first);
    const std::string secondName = Connect(second);
    ASSERT_FALSE(firstName.empty());
    ASSERT_FALSE(secondName.empty());
    ASSERT_NE(firstName, secondName);
    EXPECT_EQ(m_pServer->WorkerCount(), 2u);

    RaiseNewSolEvent(m_pServer.get(), 7);
    const auto expected = BuildNewSolEventFrame(7);
    const std::vector<uint8_t> frame(expected.begin(), expected.end());
    EXPECT_EQ(first.Read(24), frame);
    EXPECT_EQ(second.Read(24), frame);

    // Each worker writes its own trigger line, hence two. The SENT lines are then counted without
    // a further wait, so the test depends on a worker writing SENT before its trigger line.
    ASSERT_TRUE(WaitForMessage(m_log, "  - Event Trigger Camera[7]", 2));
    EXPECT_EQ(CountMessages(m_log, "SENT[" + firstName + "]: " + kFrameSevenDump), 1u);
    EXPECT_EQ(CountMessages(m_log, "SENT[" + secondName + "]: " + kFrameSevenDump), 1u);
    // One event, one frame each: nothing more follows.
    EXPECT_TRUE(first.Read(1, 300).empty());
    EXPECT_EQ(CountPrefix(m_log, "SENT["), 2u);
}

TEST_F(NewSolServerTest, EventCarriesTheFullSignedCameraNumber)
{
    CTestClient client;
    ASSERT_FALSE(Connect(client).empty());
    // The values probe the width and sign of the camera field. 65537 is 0x00010001 and would come
    // out as 1 if only 16 bits were carried. The smallest int32_t is written as a subtraction
    // because 2147483648 does not fit an int literal.
    for (const int32_t camera : {0, 65537, 2147483647, -1, -2147483647 - 1}) {
        SCOPED_TRACE(camera);
        RaiseNewSolEvent(m_pServer.get(), camera);
        const auto expected = BuildNewSolEventFrame(camera);
        // Each frame is read before the next event is raised, so a wrong frame is blamed on the
        // right camera.
        EXPECT_EQ(client.Read(24), std::vector<uint8_t>(expected.begin(), expected.end()));
        EXPECT_TRUE(WaitForMessage(m_log, "  - Event Trigger Camera[" + std::to_string(camera) + "]"));
    }
}

TEST_F(NewSolServerTest, TalkConnectIsLoggedAndTheConnectionStaysOpen)
{
    CTestClient client;
    const std::string name = Connect(client);
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(client.Send(FrameWithType(0xE9, 5)));
    ASSERT_TRUE(WaitForMessage(m_log, "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[5]"));
    const long recv = IndexOf(
        m_log, "RECV[" + name + "]: 7E F4 F2 E9 00 11 06 61 64 6D 69 6E 00 00 00 00 00 00 00 00 00 00 05 7E ");
    ASSERT_GE(recv, 0);
    // The decoded line must directly follow the dump of its frame. Demanding neighbouring lines
    // works because this test has a single client, so no other worker can write between them.
    EXPECT_EQ(IndexOf(m_log, "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[5]"), recv + 1);

    // Still served: the next event arrives, and nothing ended.
    RaiseNewSolEvent(m_pServer.get(), 7);
    EXPECT_EQ(client.Read(24).size(), 24u);
    EXPECT_EQ(CountPrefix(m_log, "Worker " + name + " abnormal exit"), 0u);
}

TEST_F(NewSolServerTest, UnknownTypeIsLoggedAndTheConnectionStaysOpen)
{
    CTestClient client;
    const std::string name = Connect(client);
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(client.Send(FrameWithType(0x42, 5)));
    // The type is logged in decimal: 0x42 is 66.
    ASSERT_TRUE(WaitForMessage(m_log, "  - Unknown Type = 66"));
    RaiseNewSolEvent(m_pServer.get(), 3);
    EXPECT_EQ(client.Read(24).size(), 24u);
    EXPECT_EQ(m_pServer->WorkerCount(), 1u);
}

TEST_F(NewSolServerTest, BroadcastingEndClosesTheConnection)
{
    CTestClient client;
    const std::string name = Connect(client);
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(client.Send(FrameWithType(0xE4, 5)));
    EXPECT_TRUE(client.SeesClose());
    ASSERT_TRUE(WaitForMessage(m_log, "Delete worker " + name));
    const long end = IndexOf(m_log, "  - NEWSOL_MSGTYPE_INDIVIDUAL_BROADCASTING_END: Camera ID[5]");
    const long exit = IndexOf(m_log, "Worker " + name + " abnormal exit..");
    const long removed = IndexOf(m_log, "Delete worker " + name);
    // Only this index needs its own check. IndexOf gives -1 for a missing line, and with end at 0
    // or more, a missing exit or delete line fails one of the comparisons below.
    ASSERT_GE(end, 0);
    EXPECT_LT(end, exit);
    EXPECT_LT(exit, removed);
    EXPECT_TRUE(WaitUntil([&] { return m_pServer->WorkerCount() == 0; }));
}

// The camera number sits in body bytes 13 to 16, so a body needs at least 17 bytes to hold one.
// Shorter bodies must be logged with a question mark in place of a number, and the type still
// decides whether the connection ends.
TEST_F(NewSolServerTest, ShortTalkOrBroadcastBodyIsReportedWithoutReadingPastIt)
{
    struct Case {
        const char* pName;
        std::vector<uint8_t> vecFrame;
        const char* pLine;
        bool bCloses;
    } const cases[] = {
        {"talk connect, 4-byte body", {0x7E, 0xF4, 0xF2, 0xE9, 0x00, 0x04, 1, 2, 3, 4, 0x7E},
         "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[?] (body too short for a camera ID: 5 bytes)", false},
        {"broadcast end, empty body", {0x7E, 0xF4, 0xF2, 0xE4, 0x00, 0x00, 0x7E},
         "  - NEWSOL_MSGTYPE_INDIVIDUAL_BROADCASTING_END: Camera ID[?] (body too short for a camera ID: 1 bytes)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CTestClient client;
        const std::string name = Connect(client);
        ASSERT_FALSE(name.empty());
        ASSERT_TRUE(client.Send(c.vecFrame));
        EXPECT_TRUE(WaitForMessage(m_log, c.pLine));
        if (c.bCloses) {
            EXPECT_TRUE(client.SeesClose());
        } else {
            // An event that still arrives shows that the short frame was consumed up to its end
            // mark and the worker went on.
            RaiseNewSolEvent(m_pServer.get(), 1);
            EXPECT_EQ(client.Read(24).size(), 24u);
        }
    }
}

TEST_F(NewSolServerTest, ClientCloseEndsItsWorker)
{
    CTestClient client, other;
    const std::string name = Connect(client);
    ASSERT_FALSE(name.empty());
    ASSERT_FALSE(Connect(other).empty());
    client.Close();
    ASSERT_TRUE(WaitForMessage(m_log, "Delete worker " + name));
    EXPECT_LT(IndexOf(m_log, "Worker " + name + " abnormal exit.."), IndexOf(m_log, "Delete worker " + name));
    EXPECT_EQ(m_pServer->WorkerCount(), 1u);
    // The other client is still served.
    RaiseNewSolEvent(m_pServer.get(), 9);
    EXPECT_EQ(other.Read(24).size(), 24u);
}

TEST_F(NewSolServerTest, EventWithoutClientsIsReportedAndNothingIsSent)
{
    RaiseNewSolEvent(m_pServer.get(), 7);
    // Checked without waiting, so the line has to be in the log by the time RaiseNewSolEvent
    // returns.
    EXPECT_TRUE(m_log.HasMessage("No clients are connected."));

    // A client connecting afterwards does not get the event that had no one to go to.
    CTestClient client;
    ASSERT_FALSE(Connect(client).empty());
    EXPECT_TRUE(client.Read(1, 300).empty());
    EXPECT_EQ(CountPrefix(m_log, "SENT["), 0u);

    // Without a running server nothing happens at all.
    const size_t lines = m_log.Count();
    RaiseNewSolEvent(nullptr, 7);
    EXPECT_EQ(m_log.Count(), lines);
}

TEST_F(NewSolServerTest, StopWithClientsConnectedLogsNoWorkerExits)
{
    CTestClient clients[3];
    for (CTestClient& client : clients)
        ASSERT_FALSE(Connect(client).empty());
    // Taken when all three workers have logged their start, so everything after this index was
    // written by the stop.
    const size_t before = m_log.Count();

    StopNewSolServer(m_pServer);
    EXPECT_EQ(m_pServer, nullptr);

    const auto messages = m_log.Messages();
    const std::vector<std::string> tail(messages.begin() + static_cast<long>(before), messages.end());
    // Compares the whole tail, not just the presence of two lines. A worker that logged its exit
    // or removal during an orderly stop would add a line and fail the test.
    EXPECT_EQ(tail, (std::vector<std::string>{"NEWSOL stopping all workers...", "NEWSOL server stopped!"}));
    EXPECT_EQ(CountPrefix(m_log, "Delete worker"), 0u);
    for (CTestClient& client : clients)
        EXPECT_TRUE(client.SeesClose());
}

TEST_F(NewSolServerTest, WaitForAllReportsEveryThreadEnded)
{
    CTestClient clients[2];
    for (CTestClient& client : clients)
        ASSERT_FALSE(Connect(client).empty());
    // Stop comes first because WaitForAll only waits for threads to end. TearDown then stops the
    // same server again, so stopping twice has to work.
    m_pServer->Stop();
    EXPECT_TRUE(m_pServer->WaitForAll());
    EXPECT_FALSE(m_pServer->IsRunning());
}

TEST_F(NewSolServerTest, OversizedFrameIsSkippedSoTheNextFrameIsReadWhole)
{
    CTestClient client;
    ASSERT_FALSE(Connect(client).empty());
    // A talk frame announcing 300 body bytes (camera 9 where it belongs), then a normal one.
    std::vector<uint8_t> bytes = {0x7E, 0xF4, 0xF2, 0xE9, 0x01, 0x2C};
    std::vector<uint8_t> body(300, 0x11);
    // Bytes 13 to 16 hold the camera number, highest byte first, so 0, 0, 0, 9 reads as 9. Left at
    // the filler value they would read as 0x11111111.
    body[13] = 0;
    body[14] = 0;
    body[15] = 0;
    body[16] = 9;
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.push_back(0x7E);
    const auto next = FrameWithType(0xE9, 5);
    bytes.insert(bytes.end(), next.begin(), next.end());
    ASSERT_TRUE(client.Send(bytes));

    // Camera 5 belongs to the second frame. One worker reads its connection in order, so once this
    // line is there the line for camera 9 can be checked without waiting.
    ASSERT_TRUE(WaitForMessage(m_log, "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[5]"));
    EXPECT_TRUE(m_log.HasMessage("  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[9]"));
    // Had the reader lost its place, leftover body bytes could have been taken for a header and
    // logged as an unknown type.
    EXPECT_EQ(CountPrefix(m_log, "  - Unknown Type"), 0u);
    // The long frame's dump stops at 128 bytes.
    for (const std::string& message : m_log.Messages()) {
        // The announced length 01 2C picks out the long frame's dump, since the normal frame has
        // 00 11 there. Each dumped byte takes three characters, two digits and a space, so 128
        // bytes make 384 characters after the "]: ".
        if (message.rfind("RECV[", 0) == 0 && message.find("01 2C ") != std::string::npos) {
            EXPECT_EQ(message.size() - message.find("]: ") - 3, kNewSolMaxDumpBytes * 3);
        }
    }
}

TEST_F(NewSolServerTest, HugeAnnouncedLengthWithShortBodyDoesNotStopTheServer)
{
    CTestClient hostile, good;
    const std::string hostileName = Connect(hostile);
    ASSERT_FALSE(hostileName.empty());
    // FF FF announces 65535 body bytes, but only ten follow, which leaves the worker waiting for
    // the rest.
    ASSERT_TRUE(hostile.Send({0x7E, 0xF4, 0xF2, 0xE9, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_FALSE(Connect(good).empty());

    // The second client must get its event while the first connection's worker may still be
    // waiting for its missing bytes.
    RaiseNewSolEvent(m_pServer.get(), 4);
    EXPECT_EQ(good.Read(24).size(), 24u);
    // The stalled frame is dropped once its time is up; the hostile connection is still served
    // and its next frame is read from the start.
    EXPECT_EQ(hostile.Read(24).size(), 24u);
    // Sent only after the event has been read from this connection, which shows the worker is done
    // with the stalled frame. Sent earlier, these bytes could be swallowed as part of the missing
    // body.
    ASSERT_TRUE(hostile.Send(FrameWithType(0xE9, 6)));
    EXPECT_TRUE(WaitForMessage(m_log, "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[6]"));
    // The one RECV line belongs to the frame for camera 6. The unfinished frame leaves none.
    EXPECT_EQ(CountPrefix(m_log, "RECV[" + hostileName + "]"), 1u);
}

TEST_F(NewSolServerTest, RandomBytesDoNotStopTheServer)
{
    CTestClient noisy, good;
    ASSERT_FALSE(Connect(noisy).empty());
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<uint8_t> noise(8192);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    ASSERT_TRUE(noisy.Send(noise));
    ASSERT_FALSE(Connect(good).empty());

    RaiseNewSolEvent(m_pServer.get(), 11);
    const auto expected = BuildNewSolEventFrame(11);
    // Only the second client is checked. What becomes of the noisy connection depends on what its
    // bytes happen to spell, so the test demands nothing of it.
    EXPECT_EQ(good.Read(24), std::vector<uint8_t>(expected.begin(), expected.end()));
    ASSERT_TRUE(good.Send(FrameWithType(0xE9, 12)));
    EXPECT_TRUE(WaitForMessage(m_log, "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[12]"));
}

// The local "a.b.c.d:port" of a connected client socket, as the server names its peer.
std::string LocalEndpoint(int hSocket)
{
    sockaddr_in address{};
    // Asks the client's own socket for its port, so the socket must still be open. The port
    // arrives in network byte order and has to be turned round before printing.
    socklen_t length = sizeof address;
    ::getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

TEST_F(NewSolServerTest, ClientListAndAnEventForOneClientOnly)
{
    CTestClient first, second;
    const std::string firstName = Connect(first);
    const std::string secondName = Connect(second);
    ASSERT_FALSE(firstName.empty());
    ASSERT_FALSE(secondName.empty());
    ASSERT_TRUE(first.Send(FrameWithType(0xE9, 5)));
    // Send returns when the bytes are handed over, not when the server has read them, so the
    // counters are polled. Without the check for an empty list, index 0 could be read from
    // nothing.
    ASSERT_TRUE(WaitUntil([&] { return !m_pServer->Clients().empty() && m_pServer->Clients()[0].nFramesReceived == 1; }));

    // This is a snapshot, so later traffic does not change it. It has to be fetched again below
    // before the sent counters are compared. The test expects clients in the order they connected.
    std::vector<NewSolClientInfo> clients = m_pServer->Clients();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(m_pServer->ClientCount(), 2u);
    EXPECT_EQ(clients[0].strPeer, LocalEndpoint(first.Get()));
    EXPECT_EQ(clients[1].strPeer, LocalEndpoint(second.Get()));
    EXPECT_NE(clients[0].nId, clients[1].nId);
    EXPECT_EQ(clients[0].nLastFrameType, 0xE9);
    EXPECT_EQ(clients[0].nLastCamera, 5);
    EXPECT_EQ(clients[1].nFramesReceived, 0u);
    // -1 marks a client that has not sent a frame yet. It cannot be mistaken for a type, which is
    // a single byte from 0 to 255.
    EXPECT_EQ(clients[1].nLastFrameType, -1);
    EXPECT_EQ(clients[1].nLastCamera, -1);
    EXPECT_LE(clients[0].tpConnected, std::chrono::system_clock::now());

    // Pushed to the second client only: the first receives nothing.
    EXPECT_TRUE(m_pServer->RaiseEventFor({clients[1].nId}, 8));
    const auto expected = BuildNewSolEventFrame(8);
    EXPECT_EQ(second.Read(24), std::vector<uint8_t>(expected.begin(), expected.end()));
    // The worker logs its line after the send, so the frame may arrive before the line.
    EXPECT_TRUE(WaitForMessage(m_log, "SENT[" + secondName + "]: " +
                                          HexEncode(expected.data(), expected.size(),
                                                    EHexCase::Upper, ' ', true)));
    EXPECT_EQ(CountPrefix(m_log, "SENT[" + firstName + "]"), 0u);
    clients = m_pServer->Clients();
    EXPECT_EQ(clients[0].nFramesSent, 0u);
    EXPECT_EQ(clients[1].nFramesSent, 1u);
    // Ids of no connected client reach nobody.
    EXPECT_FALSE(m_pServer->RaiseEventFor({clients[1].nId + 100}, 9));

    // The next event for everyone is the first frame the first client sees, and the second
    // client's next one: nothing else came before it.
    RaiseNewSolEvent(m_pServer.get(), 10);
    const auto next = BuildNewSolEventFrame(10);
    EXPECT_EQ(first.Read(24), std::vector<uint8_t>(next.begin(), next.end()));
    EXPECT_EQ(second.Read(24), std::vector<uint8_t>(next.begin(), next.end()));
}

TEST_F(NewSolServerTest, DisconnectedClientIsLoggedLikeOneThatClosed)
{
    CTestClient kept, dropped;
    ASSERT_FALSE(Connect(kept).empty());
    const std::string name = Connect(dropped);
    ASSERT_FALSE(name.empty());
    // The client connected second is at index 1. Using at() turns a list that is too short into a
    // test failure instead of a read past its end.
    const int droppedId = m_pServer->Clients().at(1).nId;

    m_pServer->DisconnectClients({droppedId});
    EXPECT_TRUE(dropped.SeesClose());
    ASSERT_TRUE(WaitForMessage(m_log, "Delete worker " + name));
    EXPECT_LT(IndexOf(m_log, "Worker " + name + " abnormal exit.."), IndexOf(m_log, "Delete worker " + name));
    EXPECT_EQ(m_pServer->ClientCount(), 1u);
    ASSERT_EQ(m_pServer->Clients().size(), 1u);
    EXPECT_NE(m_pServer->Clients()[0].nId, droppedId);
    // The other client is still served.
    RaiseNewSolEvent(m_pServer.get(), 3);
    EXPECT_EQ(kept.Read(24).size(), 24u);
}

TEST_F(NewSolServerTest, JournalRecordsConnectsFramesAndCloses)
{
    CServerJournal& journal = m_pServer->Journal();
    // Remembering the last number here leaves out whatever the server recorded before this client
    // came.
    const uint64_t start = journal.LastSeq();
    CTestClient client;
    ASSERT_FALSE(Connect(client).empty());
    // Must be taken before the client closes, because a closed socket has no port left to ask for.
    const std::string peer = LocalEndpoint(client.Get());
    ASSERT_TRUE(client.Send(FrameWithType(0xE9, 77)));
    // This type makes the server end the connection, and the client closes its side right after.
    // Both together must still give exactly one ClientClosed event.
    ASSERT_TRUE(client.Send(FrameWithType(0xE4, 78)));
    client.Close();

    auto kinds = [&] {
        std::vector<EServerEventKind> seen;
        for (const ServerEvent& event : journal.EventsAfter(start))
            seen.push_back(event.eKind);
        return seen;
    };
    const std::vector<EServerEventKind> expected = {
        EServerEventKind::ClientConnected, EServerEventKind::FrameReceived,
        EServerEventKind::FrameReceived, EServerEventKind::ClientClosed};
    // The journal checks the condition again when it is woken, so this ends soon after the fourth
    // event. Waiting for "at least" lets a surplus event through to the exact comparison below,
    // where it shows up in the failure text.
    EXPECT_TRUE(journal.WaitUntil([&] { return kinds().size() >= expected.size(); }, std::chrono::milliseconds(kClientWaitMs)));
    const std::vector<ServerEvent> events = journal.EventsAfter(start);
    ASSERT_EQ(kinds(), expected);
    for (const ServerEvent& event : events) {
        EXPECT_EQ(event.strPeer, peer);
        EXPECT_EQ(event.nServerPort, m_nPort);
    }
    EXPECT_EQ(events[1].nFrameType, 0xE9);
    EXPECT_EQ(events[1].nCamera, 77);
    EXPECT_EQ(events[2].nFrameType, 0xE4);
    EXPECT_EQ(events[2].nCamera, 78);
    EXPECT_EQ(events[0].nFrameType, -1);
}

TEST_F(NewSolServerTest, BurstOfConnectionsIsAcceptedWholeAndEveryClientGetsTheNextEvent)
{
    // A VMS restarting with all its channels connects them at the same moment. The kernel
    // completes every handshake, so each of these clients believes it is connected: every one
    // of them must be accepted and served, none left silently in the queue.
    constexpr size_t kClients = 200;
    std::vector<CSocketHandle> sockets;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_nPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (size_t i = 0; i < kClients; ++i) {
        // Non-blocking, so connect returns without waiting for the handshake and all 200 attempts
        // are under way together. The result of connect is ignored for that reason, and
        // WaitConnected settles below whether each one succeeded.
        CSocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(socketHandle.IsValid());
        ::connect(socketHandle.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
        // The handles stay in the vector until the test ends. If one closed earlier, its worker
        // would exit and upset both the worker count and the final check for abnormal exits.
        sockets.push_back(std::move(socketHandle));
    }
    for (const CSocketHandle& socketHandle : sockets)
        ASSERT_TRUE(WaitConnected(socketHandle.Get(), kClientWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return m_pServer->WorkerCount() == kClients; }, 10000))
        << m_pServer->WorkerCount() << " of " << kClients << " accepted";
    EXPECT_EQ(CountPrefix(m_log, "[127.0.0.1 : sock="), kClients);

    RaiseNewSolEvent(m_pServer.get(), 21);
    const auto expected = BuildNewSolEventFrame(21);
    size_t served = 0;
    for (const CSocketHandle& socketHandle : sockets) {
        std::vector<uint8_t> frame(kNewSolEventFrameBytes);
        const int received = TcpRecv(socketHandle.Get(), frame.data(), static_cast<int>(frame.size()),
                                     kClientWaitMs);
        // The size is checked first, so a short read counts as not served and is not compared with
        // its zero-filled rest.
        if (received == static_cast<int>(frame.size()) &&
            std::equal(frame.begin(), frame.end(), expected.begin()))
            ++served;
    }
    EXPECT_EQ(served, kClients);
    EXPECT_TRUE(WaitForMessage(m_log, "  - Event Trigger Camera[21]", kClients));

    // And everything stops cleanly with all those workers running.
    m_pServer->Stop();
    EXPECT_TRUE(m_pServer->WaitForAll());
    for (const std::string& message : m_log.Messages())
        EXPECT_EQ(message.find("abnormal exit"), std::string::npos) << message;
}

TEST(NewSolServer, PortInUseIsRetriedQuietlyUntilFree)
{
    // Holds a port the system picked, so the server's attempts to listen on it fail until the
    // blocker closes.
    CSocketHandle blocker(TcpListen(0, false));
    ASSERT_TRUE(blocker.IsValid());
    const uint16_t port = LocalPortOf(blocker.Get());

    CRecordingLog log;
    std::unique_ptr<CBrannic_NewSol> server;
    StartNewSolServer(server, port, &log);
    // Three attempts prove that the server retries. The empty log after them proves that failed
    // attempts write nothing.
    ASSERT_TRUE(WaitUntil([&] { return server->ListenAttempts() >= 3; }));
    EXPECT_EQ(log.Count(), 0u);
    // Raising an event before the server has a port must give the same line as having no clients.
    RaiseNewSolEvent(server.get(), 7);
    EXPECT_TRUE(log.HasMessage("No clients are connected."));

    blocker.Close();
    const std::string listening = "NEWSOL Server Listen(" + std::to_string(port) + ")";
    ASSERT_TRUE(WaitForMessage(log, listening));
    EXPECT_EQ(server->ListenPort(), port);
    CTestClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(WaitUntil([&] { return server->WorkerCount() == 1; }));
    StopNewSolServer(server);
}

// A log target that holds one thread inside AddLine until released, like a window that does
// not take lines.
class CGatedLog : public CRecordingLog {
public:
    explicit CGatedLog(std::string holdOn) : m_strHoldOn(std::move(holdOn)) {}
    // The line is recorded before the thread is held, so a test can already find it in the log. A
    // line without the hold text passes straight through.
    void AddLine(const std::string& line) override
    {
        CRecordingLog::AddLine(line);
        if (line.find(m_strHoldOn) == std::string::npos)
            return;
        std::unique_lock<std::mutex> lock(m_mtxHold);
        m_bHolding = true;
        m_cvHold.notify_all();
        // Waiting gives up the mutex, which lets Holding and Release take it meanwhile. The
        // condition covers stray wake-ups and a Release that came first. After a Release the gate
        // stays open, so later matching lines are not held.
        m_cvHold.wait(lock, [this] { return m_bReleased; });
        m_bHolding = false;
    }
    bool Holding()
    {
        std::lock_guard<std::mutex> lock(m_mtxHold);
        return m_bHolding;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mtxHold);
        m_bReleased = true;
        m_cvHold.notify_all();
    }

private:
    // Text to look for anywhere in a line. The flags below are shared between the held thread and
    // the test, so they are touched only under m_mtxHold.
    std::string m_strHoldOn;
    std::mutex m_mtxHold;
    std::condition_variable m_cvHold;
    bool m_bHolding = false;
    bool m_bReleased = false;
};

TEST(NewSolServer, AWorkerStillRunningAfterTheWaitIsJoinedBeforeItIsFreed)
{
    // Matches the line a worker logs on starting, so the worker is caught at its first step. The
    // log is declared before the server and therefore outlives it.
    CGatedLog log(" activated..");
    auto server = std::make_unique<CBrannic_NewSol>(&log);
    server->m_nPort = 0;
    server->Start();
    ASSERT_TRUE(WaitUntil([&] { return server->ListenPort() != 0; }));
    CTestClient client;
    ASSERT_TRUE(client.Connect(server->ListenPort()));
    ASSERT_TRUE(WaitUntil([&] { return log.Holding(); }));
    // The worker logs before the server thread lists it; a worker not yet in the list is not
    // waited for, and the wait below would then end early.
    ASSERT_TRUE(WaitUntil([&] { return server->WorkerCount() == 1; }));

    // The worker is stuck inside the log target: the bounded waits run out.
    server->Stop();
    // False means the wait gave up with a thread still running, the opposite of what
    // WaitForAllReportsEveryThreadEnded expects.
    EXPECT_FALSE(server->WaitForAll());
    // Freed while the worker is still held; the target lets go only once destruction has begun,
    // and destruction must wait for the worker rather than free it under its feet. The pause
    // only makes it likely that the destructor is already waiting; the outcome must be the
    // same either way.
    std::atomic<bool> destroying{false};
    // The release has to come from another thread, since this one is about to block in the
    // destructor and could not open the gate itself.
    std::thread releaser([&] {
        WaitUntil([&] { return destroying.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        log.Release();
    });
    destroying.store(true);
    server.reset();
    releaser.join();
    // The flag is cleared by the held worker itself on its way out of AddLine, so false here means
    // that it did get out.
    EXPECT_FALSE(log.Holding());
    EXPECT_TRUE(client.SeesClose());
}

} // namespace
