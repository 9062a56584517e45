/*
 * Waits on descriptors with a time limit that survives signals, switches the blocking mode, closes
 * descriptors and reads a socket's own and peer address. Both single-socket waits go through
 * PollEntries, so EINTR is handled in one place; they turn POLLNVAL on the socket into a failure
 * and leave its other error flags for the next socket call to report. No state is kept between
 * calls. Closing also informs the net tap, which has to happen while the descriptor still names
 * the connection.
 */
#include "net/socket_util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/elapsed_time.h"
#include "net/net_tap.h"

namespace {

// The peer's dotted address, its port in port; empty when the socket has no IPv4 peer.
std::string PeerOf(int hSocket, uint16_t& port)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(hSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::string();
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
        return std::string();
    port = ntohs(address.sin_port);
    return text;
}

} // namespace

int PollEntries(pollfd* entries, nfds_t count, int timeoutMs)
{
    const auto start = SteadyClock::now();
    int waitMs = timeoutMs;
    for (;;) {
        for (nfds_t i = 0; i < count; ++i)
            entries[i].revents = 0;
        const int result = ::poll(entries, count, waitMs);
        if (result >= 0 || errno != EINTR)
            return result;
        // A negative limit stays negative, so poll waits without end again. Otherwise only the
        // rest is waited for: with 500 ms asked and a signal after 200, the next poll gets 300.
        if (timeoutMs >= 0) {
            const long long left = timeoutMs - ElapsedMs(start);
            waitMs = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

int PollOne(int hSocket, short events, int timeoutMs)
{
    if (hSocket < 0)
        return -1;
    pollfd entry{hSocket, events, 0};
    const int result = PollEntries(&entry, 1, timeoutMs);
    if (result <= 0)
        return result;
    return (entry.revents & POLLNVAL) != 0 ? -1 : 1;
}

int PollOneOrWake(int hSocket, short events, int hWake, int timeoutMs)
{
    if (hSocket < 0)
        return -1;
    // poll() skips an entry whose descriptor is negative, so a missing wake descriptor only
    // leaves the plain timed wait.
    pollfd entries[2] = {{hSocket, events, 0}, {hWake, POLLIN, 0}};
    const int result = PollEntries(entries, 2, timeoutMs);
    if (result <= 0)
        return result;
    // The socket goes first, so a wake that arrives together with data does not hide the data.
    if (entries[0].revents != 0)
        return (entries[0].revents & POLLNVAL) != 0 ? -1 : 1;
    return kPollWoken;
}

bool SetNonBlocking(int hSocket, bool nonBlocking)
{
    const int flags = ::fcntl(hSocket, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // When the flag already has the wanted value, the second system call is skipped.
    return wanted == flags || ::fcntl(hSocket, F_SETFL, wanted) == 0;
}

void CloseSocket(int& hSocket)
{
    if (hSocket != -1) {
        if (IsNetTapInstalled()) {
            // Closing with unread bytes makes the system send a reset instead of a FIN. errno
            // stays what the caller's last call left.
            const int saved = errno;
            int unread = 0;
            // The tap hears of it before the close, since a freed number can go at once to another
            // thread's new socket. A failed ioctl counts as nothing unread.
            NetTapClosing(hSocket, ::ioctl(hSocket, FIONREAD, &unread) == 0 && unread > 0);
            errno = saved;
        }
        ::close(hSocket);
        hSocket = -1;
    }
}

uint16_t LocalPortOf(int hSocket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::string PeerAddressOf(int hSocket)
{
    uint16_t port = 0;
    return PeerOf(hSocket, port);
}

std::string PeerEndpointOf(int hSocket)
{
    uint16_t port = 0;
    const std::string address = PeerOf(hSocket, port);
    // The empty test keeps a failed lookup from turning into ":0".
    return address.empty() ? address : address + ":" + std::to_string(port);
}
