// The return rules of the TCP client routines against a loopback peer.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/loopback_listener.h"
#include "support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

// Checks the results, error codes and timing of the TCP client routines on loopback. A scripted
// fake answers the chunks it receives and records its connections, a closed port refuses, and a
// peer that never reads fills the pipe or resets it. Timed tests take a steady clock reading
// before the call and compare the elapsed time with the time-out plus some slack. Where a test
// inspects what the fake recorded about a connection, it first closes its own socket and waits for
// the fake to see that.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Slack for scheduling on a loaded machine; a wait that should be instant stays well below it.
constexpr long long kSlackMs = 700;

// Connects to the fake and sends one chunk so that it answers with its next reply.
CSocketHandle ConnectAndPoke(const CFakeVms& vms, const std::string& poke = "ping")
{
    CSocketHandle socketHandle(TcpConnect("127.0.0.1", vms.Port()));
    if (socketHandle.IsValid()) {
        // A failed send is only noted here, since a fatal ASSERT cannot be used in a function that
        // returns a value. Callers check the handle themselves.
        EXPECT_EQ(TcpSendAll(socketHandle.Get(), poke.data(), static_cast<int>(poke.size()), 1000),
                  static_cast<int>(poke.size()));
    }
    return socketHandle;
}

TEST(ResolveHostAddress, DottedTextAndNames)
{
    struct Case {
        const char* pName;
        const char* pHost;
        uint32_t nExpected; // network order
    };
    const Case cases[] = {
        {"loopback", "127.0.0.1", htonl(0x7F000001)},
        {"short dotted form", "10.1", htonl(0x0A000001)},
        {"empty text", "", kInvalidHostAddress},
        {"all ones doubles as failure", "255.255.255.255", kInvalidHostAddress},
        {"octet out of range", "1.2.3.256", kInvalidHostAddress},
        {"dots only", "...", kInvalidHostAddress},
        {"name from the hosts file", "localhost", htonl(0x7F000001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(ResolveHostAddress(c.pHost), c.nExpected);
    }
}

TEST(TcpConnect, RefusesBadTargetsEvenWithAListener)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    struct Case {
        const char* pName;
        const char* pHost;
        uint16_t nPort;
    };
    // Both ends of the port range, 0 and 65535, are refused. The last three cases use the fake's
    // real port, so only the host can be the reason for their failure.
    const Case cases[] = {
        {"port 0", "127.0.0.1", 0},
        {"port 65535", "127.0.0.1", 65535},
        {"broadcast address", "255.255.255.255", vms.Port()},
        {"empty host", "", vms.Port()},
        {"invalid dotted host", "127.0.0.256", vms.Port()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(TcpConnect(c.pHost, c.nPort), -1);
    }
    // None of the refused calls may have reached the fake, even by a brief connection.
    EXPECT_EQ(vms.ConnectionCount(), 0);
}

TEST(TcpConnect, NothingListeningFailsQuickly)
{
    CClosedPort closed;
    // Port 0 is refused as a bad target, so with it the test would not exercise a refused
    // connection.
    ASSERT_NE(closed.Port(), 0);
    const auto start = Clock::now();
    EXPECT_EQ(TcpConnect("127.0.0.1", closed.Port()), -1);
    EXPECT_LT(MsSince(start), kConnectTimeoutMs + kSlackMs);
}

TEST(TcpConnect, HandsBackAConnectedNonBlockingSocket)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        CSocketHandle socketHandle(TcpConnect(host, vms.Port()));
        ASSERT_TRUE(socketHandle.IsValid());
        // The socket stays non-blocking after the connect, so callers using it directly must be
        // ready for calls that would block.
        EXPECT_NE(::fcntl(socketHandle.Get(), F_GETFL, 0) & O_NONBLOCK, 0);
        EXPECT_EQ(PeerAddressOf(socketHandle.Get()), "127.0.0.1");
    }
    // One connection for each host spelling. The fake may count the second a moment after the
    // connect returns, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return vms.ConnectionCount() == 2; }));
}

TEST(TcpConnect, FromASourceAddressTheVmsSeesThatAddress)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    // Starts at a value that is not success, so the 0 expected below must have been written by the
    // call.
    int error = -1;
    CSocketHandle socketHandle(TcpConnect("127.0.0.1", vms.Port(), "127.0.0.9", &error));
    ASSERT_TRUE(socketHandle.IsValid());
    EXPECT_EQ(error, 0);
    socketHandle.Close();
    ASSERT_TRUE(vms.WaitForClosed(1));
    EXPECT_EQ(vms.Connections().at(0).strPeer, "127.0.0.9");
}

TEST(TcpConnect, FailuresSayWhy)
{
    CClosedPort closed;
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    struct Case {
        const char* pName;
        std::string strHost;
        uint16_t nPort;
        std::string strSource;
        int nExpected;
    };
    // A bad target gives EINVAL and an unusable source EADDRNOTAVAIL. The source is read more
    // strictly than the host: a short form such as "127.0.0" or a name such as "localhost" is
    // refused, although a host may be written in either way.
    const Case cases[] = {
        {"refused", "127.0.0.1", closed.Port(), "", ECONNREFUSED},
        {"source not on this machine", "127.0.0.1", vms.Port(), "192.0.2.1", EADDRNOTAVAIL},
        {"source not an address", "127.0.0.1", vms.Port(), "127.0.0", EADDRNOTAVAIL},
        {"source a name", "127.0.0.1", vms.Port(), "localhost", EADDRNOTAVAIL},
        {"port 0", "127.0.0.1", 0, "", EINVAL},
        {"bad host", "1.2.3.4.5", vms.Port(), "", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        int error = 0;
        EXPECT_EQ(TcpConnect(c.strHost, c.nPort, c.strSource, &error), -1);
        EXPECT_EQ(error, c.nExpected) << std::strerror(error);
    }
    // The source errors must come up before any connection is made, since those cases name the
    // fake's open port.
    EXPECT_EQ(vms.ConnectionCount(), 0);
}

TEST(TcpRecv, ShortReplyReturnsOnlyAtTheTimeOut)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{"0123456789"}, false}));
    CSocketHandle socketHandle = ConnectAndPoke(vms);
    ASSERT_TRUE(socketHandle.IsValid());
    char buffer[128] = {};
    constexpr int kTimeoutMs = 400;
    const auto start = Clock::now();
    // The call tries to fill all 128 bytes. The 10 that arrive do not end it early; they are its
    // result once the 400 ms are over.
    EXPECT_EQ(TcpRecv(socketHandle.Get(), buffer, sizeof buffer, kTimeoutMs), 10);
    const long long elapsed = MsSince(start);
    EXPECT_GE(elapsed, kTimeoutMs);
    EXPECT_LT(elapsed, kTimeoutMs + kSlackMs); // never much longer than its time-out
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

TEST(TcpRecv, FullBufferReturnsAtOnce)
{
    const std::string reply(64, 'x');
    CFakeVms vms;
    // The reply is 71 bytes, 64 for the buffer and 7 more, so a full buffer must end the call
    // while data is still waiting.
    ASSERT_TRUE(vms.Start({{reply + "surplus"}, false}));
    CSocketHandle socketHandle = ConnectAndPoke(vms);
    ASSERT_TRUE(socketHandle.IsValid());
    char buffer[64];
    const auto start = Clock::now();
    EXPECT_EQ(TcpRecv(socketHandle.Get(), buffer, sizeof buffer, 5000), 64);
    // With a time-out of 5000 ms, finishing within the slack shows that the full buffer ended the
    // wait.
    EXPECT_LT(MsSince(start), kSlackMs);
    EXPECT_EQ(std::string(buffer, sizeof buffer), reply);
}

TEST(TcpRecv, PeerClosingAfterBytesGivesMinusOne)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{"0123456789"}, true}));
    CSocketHandle socketHandle = ConnectAndPoke(vms);
    ASSERT_TRUE(socketHandle.IsValid());
    char buffer[128];
    const auto start = Clock::now();
    // The close takes precedence over the 10 bytes received: the result is -1, not 10, so a caller
    // cannot learn from it how much arrived.
    EXPECT_EQ(TcpRecv(socketHandle.Get(), buffer, sizeof buffer, 5000), -1);
    EXPECT_LT(MsSince(start), kSlackMs);
}

TEST(TcpRecv, SilenceGivesZeroAndTheNextCallStillWorks)
{
    CFakeVms vms;
    // The first chunk gets no answer, the second one "pong".
    ASSERT_TRUE(vms.Start({{"", "pong"}, false}));
    CSocketHandle socketHandle = ConnectAndPoke(vms, "first");
    ASSERT_TRUE(socketHandle.IsValid());
    char buffer[4];
    constexpr int kTimeoutMs = 200;
    const auto start = Clock::now();
    // Silence is 0 and a closed connection is -1, so 0 leaves the socket usable for the second
    // exchange below.
    EXPECT_EQ(TcpRecv(socketHandle.Get(), buffer, sizeof buffer, kTimeoutMs), 0);
    EXPECT_GE(MsSince(start), kTimeoutMs);

    ASSERT_EQ(TcpSendAll(socketHandle.Get(), "second", 6, 1000), 6);
    // "pong" fills the 4-byte buffer exactly, so this returns without using up its 5000 ms.
    EXPECT_EQ(TcpRecv(socketHandle.Get(), buffer, sizeof buffer, 5000), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
}

TEST(TcpRecv, LateBytesDoNotExtendTheReceivePastItsTimeOut)
{
    CFakeVms vms;
    // The first chunk gets no answer; the second, sent halfway through the receive, "late".
    ASSERT_TRUE(vms.Start({{"", "late"}, false}));
    CSocketHandle socketHandle = ConnectAndPoke(vms, "first");
    ASSERT_TRUE(socketHandle.IsValid());
    constexpr int kTimeoutMs = 1000;
    // Sends from a second thread because the receive below blocks this one. At 500 ms the fake is
    // given its second chunk and answers "late".
    std::thread poker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 2));
        TcpSendAll(socketHandle.Get(), "second", 6, 1000);
    });
    char buffer[128];
    const auto start = Clock::now();
    const int received = TcpRecv(socketHandle.Get(), buffer, sizeof buffer, kTimeoutMs);
    const long long elapsed = MsSince(start);
    // Joined before any check, as the thread uses the socket handle and the time-out by reference.
    poker.join();
    EXPECT_EQ(received, 4);
    // The 4 late bytes do not fill the 128-byte buffer, so the call still has to last its full
    // 1000 ms.
    EXPECT_GE(elapsed, kTimeoutMs);
    // A wait restarted with the full time-out after the late bytes would end near 1.5 s.
    EXPECT_LT(elapsed, kTimeoutMs + kTimeoutMs / 2 - 100);
}

// A listener whose accepted sockets take little data, so a sender meets a full pipe quickly.
class CNeverReadingPeer {
public:
    // The small receive buffer is set on the listening socket, because accepted sockets take over
    // its size.
    CNeverReadingPeer() : m_hListen(4, EBindAddress::Loopback, kSmallReceiveBufferBytes) {}
    uint16_t Port() const { return m_hListen.Port(); }
    // Accepts the pending connection (blocking; the test connected first).
    bool Accept()
    {
        // Both a time-out (0) and an error (negative) end here, so the accept below is not left
        // waiting for a client that never came.
        if (PollOne(m_hListen.Get(), POLLIN, 2000) <= 0)
            return false;
        m_hAccepted = CSocketHandle(::accept(m_hListen.Get(), nullptr, nullptr));
        return m_hAccepted.IsValid();
    }
    // Drops the connection with a reset instead of an orderly close.
    void Reset()
    {
        // Lingering switched on with zero seconds makes the close discard unsent data and send a
        // reset.
        linger hard{1, 0};
        ::setsockopt(m_hAccepted.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_hAccepted.Close();
    }

private:
    static constexpr int kSmallReceiveBufferBytes = 4096;

    CLoopbackListener m_hListen;
    // Kept open as long as the peer lives; if it closed earlier, a sender would meet a closed
    // connection instead of a full pipe.
    CSocketHandle m_hAccepted;
};

TEST(TcpSendAll, PeerThatNeverReadsGivesAShortCountAfterTheTimeOut)
{
    CNeverReadingPeer peer;
    ASSERT_NE(peer.Port(), 0);
    CSocketHandle socketHandle(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(socketHandle.IsValid());
    ASSERT_TRUE(peer.Accept());
    // Shrinks the sending side as well, so that little data fits between the two ends.
    const int small = 4096;
    ::setsockopt(socketHandle.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    // 8 MiB is far more than both small buffers hold, so the send cannot complete.
    const std::vector<char> data(8 * 1024 * 1024, 'd');
    constexpr int kTimeoutMs = 300;
    const auto start = Clock::now();
    const int sent = TcpSendAll(socketHandle.Get(), data.data(), static_cast<int>(data.size()),
                                kTimeoutMs);
    const long long elapsed = MsSince(start);
    // Some bytes fit into the buffers before the pipe filled, so the result is a partial count and
    // not -1.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(data.size()));
    EXPECT_GE(elapsed, kTimeoutMs);
    // The last pause may start just before the time-out ends.
    EXPECT_LT(elapsed, kTimeoutMs + kSendRetryPauseMs + kSlackMs);
}

TEST(TcpSendAll, ResetByPeerGivesMinusOneWithoutSigpipe)
{
    CNeverReadingPeer peer;
    ASSERT_NE(peer.Port(), 0);
    CSocketHandle socketHandle(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(socketHandle.IsValid());
    ASSERT_TRUE(peer.Accept());
    peer.Reset();
    // The reset has arrived once the socket reports readiness.
    ASSERT_EQ(PollOne(socketHandle.Get(), POLLIN, 2000), 1);
    // A SIGPIPE here would end the whole test program.
    EXPECT_EQ(TcpSendAll(socketHandle.Get(), "alarm", 5, 1000), -1);
    // The first send can use up the pending connection error. A plain send after that fails with
    // EPIPE and raises SIGPIPE, so the second call is tested too.
    EXPECT_EQ(TcpSendAll(socketHandle.Get(), "alarm", 5, 1000), -1);
}

TEST(TcpSendAll, WholeBufferToAReadingPeerReturnsItsLengthAtOnce)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    CSocketHandle socketHandle(TcpConnect("127.0.0.1", vms.Port()));
    ASSERT_TRUE(socketHandle.IsValid());
    const std::string message = "0045CCTV_CALL 1|EMBELL|EMBELL|1|192.168.1.202";
    const auto start = Clock::now();
    EXPECT_EQ(TcpSendAll(socketHandle.Get(), message.data(), static_cast<int>(message.size()), 1000),
              static_cast<int>(message.size()));
    // Staying below a single retry pause shows that the send went through without pausing.
    EXPECT_LT(MsSince(start), kSendRetryPauseMs);
    // The fake's record is read only after it has seen this close, when the whole message has
    // arrived.
    socketHandle.Close();
    ASSERT_TRUE(vms.WaitForClosed(1));
    EXPECT_EQ(vms.Connections()[0].Received(), message);
}

} // namespace
