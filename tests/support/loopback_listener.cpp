/*
 * Opens the tests' TCP sockets on the IPv4 loopback or on all addresses. CLoopbackListener opens
 * its socket through OpenTestListener and then reads the port back from it, so the socket member
 * must stay declared before the port.
 */
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

int OpenTestListener(int backlog, EBindAddress where, int receiveBufferBytes)
{
    CSocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socketHandle.IsValid())
        return -1;
    // Set before listen, because accepted sockets take their buffer size from the listener.
    if (receiveBufferBytes > 0 &&
        ::setsockopt(socketHandle.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes) != 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(where == EBindAddress::Any ? INADDR_ANY : INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(socketHandle.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    if (backlog > 0 && ::listen(socketHandle.Get(), backlog) != 0)
        return -1;
    // Gives the descriptor up to the caller; on the early returns the handle still owns it.
    return socketHandle.Release();
}

CLoopbackListener::CLoopbackListener(int backlog, EBindAddress where, int receiveBufferBytes)
    : m_hSocket(OpenTestListener(backlog, where, receiveBufferBytes)), m_nPort(LocalPortOf(m_hSocket.Get()))
{
}

CSocketHandle ConnectTestLoopback(uint16_t port)
{
    CSocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketHandle.IsValid())
        return socketHandle;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Closing here makes the returned handle invalid, which is how callers see a refused connect.
    if (::connect(socketHandle.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        socketHandle.Close();
    return socketHandle;
}
