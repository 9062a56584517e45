// The net tap sees every connection the network routines open, its bytes both ways and how it
// ends, on a real loopback connection.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/byte_stream.h"
#include "net/net_tap.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"
#include "support/loopback_listener.h"
#include "support/wait_until.h"

namespace {

// Records what the net tap reports as lines of text and compares them with the expected sequence.
// The fixture installs a fresh recording tap before each test and takes it out afterwards, while
// the tests drive real sockets through the network routines. Those routines call the tap, which
// appends one line per event under a mutex, and the test reads a copy of the list at the end.
// Sockets get their short names only after both ends are open, so the opening lines still carry
// descriptor numbers and are checked by prefix.
constexpr int kTestTimeoutMs = 2000;

// Writes each event as one line ("open out 7", "sent 7 hello", "comment 7 alarm 1").
class CRecordingTap : public CNetTap {
public:
    void OnOpened(int hSocket, const TapEndpoint& local, const TapEndpoint& peer, bool outgoing) override
    {
        // Name and Add each take the mutex, which is not recursive. Name has returned and released
        // it before Add locks it again, so neither may be called with the mutex held. The
        // endpoints are stored under a third, separate lock.
        Add(std::string("open ") + (outgoing ? "out " : "in ") + Name(hSocket));
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        m_vecEndpoints.push_back({local, peer});
    }
    void OnBytes(int hSocket, bool sent, const void* data, size_t length) override
    {
        // The length bounds the copy, because the bytes reported need not end in a null character.
        Add(std::string(sent ? "sent " : "read ") + Name(hSocket) + " " +
            std::string(static_cast<const char*>(data), length));
    }
    void OnPeerClosed(int hSocket, bool reset) override
    {
        Add(std::string("peer ") + (reset ? "reset " : "fin ") + Name(hSocket));
    }
    void OnClosing(int hSocket, bool reset) override
    {
        Add(std::string("close ") + (reset ? "reset " : "fin ") + Name(hSocket));
    }
    void OnComment(int hSocket, const std::string& text) override
    {
        Add("comment " + Name(hSocket) + " " + text);
    }

    // Names a socket in the lines, so the expectations do not depend on descriptor numbers.
    void SetName(int hSocket, const std::string& name)
    {
        // A name applies only to later events; lines already recorded keep the "fd" form.
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        m_mapNames[hSocket] = name;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        return m_vecEvents;
    }
    std::vector<std::pair<TapEndpoint, TapEndpoint>> Endpoints()
    {
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        return m_vecEndpoints;
    }

private:
    std::string Name(int hSocket)
    {
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        const auto found = m_mapNames.find(hSocket);
        // An unnamed socket 7 is written as "fd7".
        return found != m_mapNames.end() ? found->second : "fd" + std::to_string(hSocket);
    }
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_mtxEvents);
        m_vecEvents.push_back(line);
    }

    std::mutex m_mtxEvents;
    std::vector<std::string> m_vecEvents;
    std::vector<std::pair<TapEndpoint, TapEndpoint>> m_vecEndpoints;
    std::map<int, std::string> m_mapNames;
};

class NetTapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps its own share of the tap, so a test can still read the events after
        // the tap is removed.
        m_pTap = std::make_shared<CRecordingTap>();
        InstallNetTap(m_pTap);
    }
    // GoogleTest runs this even when a failed ASSERT ends the test body early, so no tap stays
    // installed for the next test.
    void TearDown() override { InstallNetTap(nullptr); }

    // A tapped connection to listener and its accepted end, named "c" and "s" in the events.
    bool ConnectPair(const CLoopbackListener& listener, CSocketHandle& client, CSocketHandle& server)
    {
        if (!listener.IsValid())
            return false;
        client = CSocketHandle(TcpConnect("127.0.0.1", listener.Port()));
        // Waits until the connection is pending on the listener, so that the accept below finds
        // one.
        if (!client.IsValid() ||
            !WaitUntil([&] { return PollOne(listener.Get(), POLLIN, 0) == 1; }, kTestTimeoutMs))
            return false;
        // Accepts through the network routine rather than the system call, since it is this
        // routine that reports "open in" to the tap.
        server = CSocketHandle(TcpAccept(listener.Get()));
        if (!server.IsValid())
            return false;
        m_pTap->SetName(client.Get(), "c");
        m_pTap->SetName(server.Get(), "s");
        return true;
    }

    std::shared_ptr<CRecordingTap> m_pTap;
};

TEST_F(NetTapTest, SeesBothEndsOfAConnectionItsBytesAndTheFin)
{
    CLoopbackListener listener;
    CSocketHandle client;
    CSocketHandle server;
    // Left before any socket exists: the tap gets this text with the descriptor of the next
    // connection, ahead of its "open out" line.
    NetTapCommentNext("alarm 1");
    ASSERT_TRUE(ConnectPair(listener, client, server));

    ASSERT_EQ(TcpSendAll(client.Get(), "hello", 5, kTestTimeoutMs), 5);
    char buffer[5];
    ASSERT_EQ(TcpRecv(server.Get(), buffer, sizeof buffer, kTestTimeoutMs), 5);
    CPlainStream serverStream(server.Get());
    NetTapComment(server.Get(), "step: answer");
    ASSERT_EQ(StreamSendAll(serverStream, "ok", 2, kTestTimeoutMs), 2);
    // The temporary stream lives to the end of this statement. Its end adds no closing event;
    // "close fin c" comes once, from the Close below.
    ASSERT_EQ(StreamReceiveSome(*std::make_unique<CPlainStream>(client.Get()), buffer, 2, kTestTimeoutMs), 2);
    client.Close();
    // An orderly close makes the socket readable, and the read that follows returns 0 and gives
    // "peer fin s".
    ASSERT_TRUE(WaitUntil([&] { return PollOne(server.Get(), POLLIN, 0) == 1; }, kTestTimeoutMs));
    EXPECT_EQ(serverStream.Read(buffer, sizeof buffer), 0);
    server.Close();

    std::vector<std::string> events = m_pTap->Events();
    // The connect and the accept were reported before the test could name the sockets.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("comment fd", 0), 0u) << events[0];
    EXPECT_NE(events[0].find(" alarm 1"), std::string::npos) << events[0];
    EXPECT_EQ(events[1].rfind("open out ", 0), 0u) << events[1];
    EXPECT_EQ(events[2].rfind("open in ", 0), 0u) << events[2];
    // Drops the comment and the two opening lines, whose descriptor numbers vary from run to run.
    events.erase(events.begin(), events.begin() + 3);
    const std::vector<std::string> expected = {
        "sent c hello", "read s hello", "comment s step: answer", "sent s ok", "read c ok",
        "close fin c",  "peer fin s",   "close fin s",
    };
    EXPECT_EQ(events, expected);

    const auto endpoints = m_pTap->Endpoints();
    ASSERT_EQ(endpoints.size(), 2u);
    // The client's local end is the accepted socket's peer, and the other way round.
    EXPECT_EQ(endpoints[0].first.nPort, endpoints[1].second.nPort);
    EXPECT_EQ(endpoints[0].second.nPort, listener.Port());
    EXPECT_EQ(endpoints[1].first.nPort, listener.Port());
    EXPECT_EQ(endpoints[0].first.nAddress, 0x7F000001u);
}

TEST_F(NetTapTest, ClosingWithUnreadBytesIsAResetOnBothSides)
{
    CLoopbackListener listener;
    CSocketHandle client;
    CSocketHandle server;
    ASSERT_TRUE(ConnectPair(listener, client, server));
    ASSERT_EQ(TcpSendAll(client.Get(), "x", 1, kTestTimeoutMs), 1);
    // The byte must have arrived before the server closes; otherwise nothing would be unread and
    // the close would not be a reset.
    ASSERT_TRUE(WaitUntil([&] { return PollOne(server.Get(), POLLIN, 0) == 1; }, kTestTimeoutMs));
    server.Close(); // "x" was never read: the system resets the connection
    ASSERT_TRUE(WaitUntil([&] { return PollOne(client.Get(), POLLIN, 0) == 1; }, kTestTimeoutMs));
    char buffer[1];
    EXPECT_EQ(TcpRecvSome(client.Get(), buffer, sizeof buffer), -1);
    client.Close();

    std::vector<std::string> events = m_pTap->Events();
    ASSERT_GE(events.size(), 2u);
    events.erase(events.begin(), events.begin() + 2);
    // The client's own close still counts as "fin", although its peer had reset the connection
    // before.
    const std::vector<std::string> expected = {"sent c x", "close reset s", "peer reset c", "close fin c"};
    EXPECT_EQ(events, expected);
}

TEST_F(NetTapTest, NothingReachesATapOnceItIsRemoved)
{
    InstallNetTap(nullptr);
    EXPECT_FALSE(IsNetTapInstalled());
    NetTapCommentNext("never");
    CLoopbackListener listener;
    ASSERT_TRUE(listener.IsValid());
    CSocketHandle client(TcpConnect("127.0.0.1", listener.Port()));
    ASSERT_TRUE(client.IsValid());
    ASSERT_EQ(TcpSendAll(client.Get(), "x", 1, kTestTimeoutMs), 1);
    client.Close();
    // Connecting, sending and closing all happened without a tap, so none of them may have left a
    // line.
    EXPECT_TRUE(m_pTap->Events().empty());

    // A comment left while no tap listened is not carried into a later capture.
    InstallNetTap(m_pTap);
    CSocketHandle again(TcpConnect("127.0.0.1", listener.Port()));
    ASSERT_TRUE(again.IsValid());
    const std::vector<std::string> events = m_pTap->Events();
    // Exactly one event rules out both the "never" comment and anything from the first connection.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("open out ", 0), 0u) << events[0];
}

} // namespace
