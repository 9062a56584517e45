// The listening socket: reuse of a just-closed port, the blocking flag, accepting.

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"

namespace {

// Checks on loopback that a listening socket can be reopened on its port, honours the blocking
// flag and refuses a port already listened on. Each test passes port 0 so that the system picks a
// free one, then reads the number back where it needs it. A client connection is waited for with a
// poll before it is accepted, because most of these listeners do not block.
TEST(TcpListen, SamePortOpensAgainRightAfterClose)
{
    CSocketHandle first(TcpListen(0, false));
    ASSERT_TRUE(first.IsValid());
    const uint16_t port = LocalPortOf(first.Get());
    ASSERT_NE(port, 0);
    {
        // Leave a connection behind so the port has sockets in closing states.
        CSocketHandle client(TcpConnect("127.0.0.1", port));
        ASSERT_TRUE(client.IsValid());
        ASSERT_EQ(PollOne(first.Get(), POLLIN, 2000), 1);
        // Handles close in reverse order, so the accepted end closes before the client. That
        // leaves the closing state on the listener's port, which would block a plain bind.
        CSocketHandle accepted(::accept(first.Get(), nullptr, nullptr));
        ASSERT_TRUE(accepted.IsValid());
    }
    first.Close();
    CSocketHandle second(TcpListen(port, false));
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(LocalPortOf(second.Get()), port);
}

TEST(TcpListen, NonBlockingAcceptWouldBlockThenAcceptsAClient)
{
    CSocketHandle listener(TcpListen(0, false));
    ASSERT_TRUE(listener.IsValid());
    EXPECT_NE(::fcntl(listener.Get(), F_GETFL, 0) & O_NONBLOCK, 0);
    // Cleared so that the value checked below comes from this accept.
    errno = 0;
    EXPECT_EQ(::accept(listener.Get(), nullptr, nullptr), -1);
    EXPECT_TRUE(errno == EWOULDBLOCK || errno == EAGAIN);

    CSocketHandle client(TcpConnect("127.0.0.1", LocalPortOf(listener.Get())));
    ASSERT_TRUE(client.IsValid());
    ASSERT_EQ(PollOne(listener.Get(), POLLIN, 2000), 1);
    CSocketHandle accepted(::accept(listener.Get(), nullptr, nullptr));
    EXPECT_TRUE(accepted.IsValid());
    EXPECT_EQ(PeerAddressOf(accepted.Get()), "127.0.0.1");
}

TEST(TcpListen, BlockingFlagKeepsTheSocketBlocking)
{
    CSocketHandle listener(TcpListen(0, true));
    ASSERT_TRUE(listener.IsValid());
    EXPECT_EQ(::fcntl(listener.Get(), F_GETFL, 0) & O_NONBLOCK, 0);
}

TEST(TcpListen, PortInUseByAListenerFails)
{
    CSocketHandle first(TcpListen(0, false));
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(TcpListen(LocalPortOf(first.Get()), false), -1);
}

} // namespace
