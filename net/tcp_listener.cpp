/*
 * Opens the listening socket and takes clients off its queue. TcpListen keeps the new socket in a
 * CSocketHandle until every step has succeeded, and only then hands it to the caller.
 */
#include "net/tcp_listener.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/net_tap.h"
#include "net/socket_util.h"

int TcpListen(uint16_t port, bool blocking)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);

    CSocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socketHandle.IsValid())
        return -1;
    const int reuse = 1;
    // Must come before bind, which is where it counts: a restarted server could otherwise get
    // EADDRINUSE while old connections sit in TIME_WAIT.
    if (::setsockopt(socketHandle.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
        return -1;
    if (::bind(socketHandle.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    if (::listen(socketHandle.Get(), kListenBacklog) != 0)
        return -1;
    if (!blocking)
        SetNonBlocking(socketHandle.Get(), true);
    return socketHandle.Release();
}

int TcpAccept(int hListen)
{
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's flags, so both are asked for
        // here.
        const int hClient = ::accept4(hListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (hClient >= 0)
            NetTapOpened(hClient, false);
        if (hClient >= 0 || errno != EINTR)
            return hClient;
    }
}
