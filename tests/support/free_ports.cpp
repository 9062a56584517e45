#include "support/free_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/socket_util.h"

bool PortIsFree(uint16_t port)
{
    CSocketHandle probe(::socket(AF_INET, SOCK_STREAM, 0));
    // As the servers' listeners bind: a port whose last connection lingers in TIME_WAIT is free
    // to them, and on a busy machine thousands of such ports would otherwise look taken.
    const int reuse = 1;
    if (!probe.IsValid() ||
        ::setsockopt(probe.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

uint16_t FindFreePorts(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        CSocketHandle probe(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof(address);
        if (!probe.IsValid() ||
            ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        const uint16_t first = ntohs(address.sin_port);
        probe = CSocketHandle();
        if (first > 65535 - count)
            continue;
        bool free = true;
        for (int i = 0; i < count && free; ++i)
            free = PortIsFree(static_cast<uint16_t>(first + i));
        if (free)
            return first;
    }
    return 0;
}
