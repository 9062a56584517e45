/*
 * Opens IPv4 TCP sockets on the loopback address and runs one HTTP exchange over them. The HTTP
 * check connects through ConnectLoopback, so its socket blocks, and a poll before each read is
 * what bounds the wait for the reply.
 */
#include "bench/support/bench_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/socket_util.h"

namespace {

sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

uint16_t FreeLoopbackPort()
{
    CSocketHandle probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = LoopbackAddress(0);
    if (!probe.IsValid() || ::bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 0;
    return LocalPortOf(probe.Get());
}

int ConnectLoopback(uint16_t port)
{
    const int hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (hSocket >= 0 && ::connect(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(hSocket);
        return -1;
    }
    return hSocket;
}

bool PlainHttpRequestOk(uint16_t port, const std::string& request, int replyWaitMs)
{
    CSocketHandle socket(ConnectLoopback(port));
    if (!socket.IsValid())
        return false;
    // MSG_NOSIGNAL turns a send on a closed connection into an error instead of a SIGPIPE, which
    // would end the benchmark.
    if (::send(socket.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string reply;
    char buffer[8192];
    for (;;) {
        // The wait starts anew for each read: a reply in three parts plus the close may take
        // nearly four times replyWaitMs.
        if (PollOne(socket.Get(), POLLIN, replyWaitMs) <= 0)
            return false;
        const ssize_t count = ::recv(socket.Get(), buffer, sizeof buffer, 0);
        if (count < 0)
            return false;
        if (count == 0)
            break;
        reply.append(buffer, static_cast<size_t>(count));
    }
    // A reply shorter than 12 characters compares unequal, so an empty one gives false.
    return reply.compare(0, 12, "HTTP/1.1 200") == 0 || reply.compare(0, 12, "HTTP/1.0 200") == 0;
}
