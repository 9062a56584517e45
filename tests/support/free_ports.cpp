#include "support/free_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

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

namespace {

// A port the system hands out for a new listener, 0 when it has none left (every ephemeral port
// bound, e.g. by tens of thousands of connections lingering in TIME_WAIT after a benchmark).
uint16_t SystemPickedPort()
{
    CSocketHandle probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    if (!probe.IsValid() ||
        ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

uint16_t FindFreePorts(int count)
{
    // Every other candidate comes from below the ephemeral range (Linux hands out 32768-60999 by
    // default): inside it, thousands of open connections take every other port, so a run of
    // ports there is rarely free on a busy machine, and the system may have none left to give.
    std::minstd_rand pick(static_cast<uint32_t>(::getpid()));
    std::uniform_int_distribution<int> belowEphemeral(20000, 32000);
    for (int attempt = 0; attempt < 50; ++attempt) {
        uint16_t first = attempt % 2 == 0 ? SystemPickedPort() : 0;
        if (first == 0)
            first = static_cast<uint16_t>(belowEphemeral(pick));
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
