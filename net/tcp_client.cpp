/*
 * Opens IPv4 connections, sends and receives on them under a time limit, and tells whether an
 * address is local. A connect runs on a non-blocking socket: the host is resolved, the connect
 * started, and its end awaited through PollOne and SO_ERROR. Sending retries after fixed pauses,
 * while receiving polls for the time that is left. Opened connections, transferred bytes, ends of
 * stream and failed reads or writes are passed to the net tap from here, so callers need not
 * report them.
 */
#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "net/elapsed_time.h"
#include "net/net_tap.h"
#include "net/socket_util.h"

namespace {

bool IsWouldBlock(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN;
}

// Waits for a non-blocking connect to finish: 0 when connected, ETIMEDOUT when it did not
// finish in time, else the connect's error (SO_ERROR) or the poll's.
int WaitConnectedOrError(int hSocket, int timeoutMs)
{
    const int ready = PollOne(hSocket, POLLOUT, timeoutMs);
    if (ready == 0)
        return ETIMEDOUT;
    if (ready < 0)
        return errno != 0 ? errno : EBADF;
    // Writable alone does not mean connected, as a refused connect also ends the poll with 1.
    // SO_ERROR tells them apart: 0 when connected, ECONNREFUSED for example when not.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno != 0 ? errno : EBADF;
    return error;
}

} // namespace

uint32_t ResolveHostAddress(const std::string& host)
{
    const bool dotted = host.find_first_not_of("0123456789.") == std::string::npos;
    if (dotted)
        return host.empty() ? kInvalidHostAddress : ::inet_addr(host.c_str());

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
        return kInvalidHostAddress;
    uint32_t address = 0;
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(result);
    return address;
}

bool WaitConnected(int hSocket, int timeoutMs)
{
    return WaitConnectedOrError(hSocket, timeoutMs) == 0;
}

int TcpConnect(const std::string& host, uint16_t port)
{
    return TcpConnect(host, port, std::string(), nullptr);
}

// Once the socket exists, a failing return leaves the cleanup to socketHandle, whose destructor
// closes it; only Release on success hands the descriptor on. The reason is stored in error before
// that destructor runs, so the close cannot alter it.
int TcpConnect(const std::string& host, uint16_t port, const std::string& source, int* pError)
{
    int ignored = 0;
    int& error = pError != nullptr ? *pError : ignored;
    error = 0;
    if (port == 0 || port == 65535) {
        error = EINVAL;
        return -1;
    }
    sockaddr_in local{};
    if (!source.empty()) {
        // Checked before any socket exists, so a typing error costs no descriptor.
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1) {
            error = EADDRNOTAVAIL;
            return -1;
        }
    }
    CSocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socketHandle.IsValid()) {
        error = errno;
        return -1;
    }
    // Set before connect, which would otherwise block for the system's own time-out instead of
    // kConnectTimeoutMs.
    if (!SetNonBlocking(socketHandle.Get(), true)) {
        error = errno != 0 ? errno : EINVAL;
        return -1;
    }
    if (!source.empty()) {
        // The local port is chosen at connect time, per destination, so many connections from
        // one source address do not each hold a port of their own for every destination.
        const int yes = 1;
        ::setsockopt(socketHandle.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
        if (::bind(socketHandle.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            error = errno;
            return -1;
        }
    }

    // A name lookup blocks here and is not counted in kConnectTimeoutMs, which starts with the
    // wait after connect.
    const uint32_t address = ResolveHostAddress(host);
    if (address == kInvalidHostAddress) {
        error = EINVAL;
        return -1;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;

    if (::connect(socketHandle.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        NetTapOpened(socketHandle.Get(), true);
        return socketHandle.Release();
    }
    if (errno != EINPROGRESS && !IsWouldBlock(errno)) {
        error = errno;
        return -1;
    }
    error = WaitConnectedOrError(socketHandle.Get(), kConnectTimeoutMs);
    if (error != 0)
        return -1;
    // The tap reads both addresses from the socket, so it is told only once the connection stands.
    NetTapOpened(socketHandle.Get(), true);
    return socketHandle.Release();
}

// The clock is checked only after an attempt and its pause, so even a zero time-out tries once,
// and a partial send pauses too. With 250 ms and a peer taking nothing, attempts come at about 0,
// 100 and 200 ms, and the call returns near 300.
int TcpSendAll(int hSocket, const void* data, int length, int timeoutMs)
{
    const auto start = SteadyClock::now();
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    if (length <= 0)
        return 0;
    for (;;) {
        const ssize_t result = ::send(hSocket, bytes + sent, static_cast<size_t>(length - sent),
                                      MSG_NOSIGNAL);
        if (result >= 0) {
            NetTapBytes(hSocket, true, bytes + sent, static_cast<size_t>(result));
            sent += static_cast<int>(result);
            if (sent >= length)
                return sent;
        } else if (errno != EINTR && !IsWouldBlock(errno)) {
            NetTapSocketError(hSocket, errno);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSendRetryPauseMs));
        if (ElapsedMs(start) >= timeoutMs)
            return sent;
    }
}

int TcpRecv(int hSocket, void* buffer, int capacity, int timeoutMs)
{
    TcpReceiveOutcome outcome;
    return TcpReceive(hSocket, buffer, capacity, timeoutMs, false, outcome);
}

// A close after some bytes returns -1, yet outcome keeps the count: with a capacity of 100, 40
// bytes and then a FIN give nStored 40 with bFirstByte and bPeerClosed both true.
int TcpReceive(int hSocket, void* buffer, int capacity, int timeoutMs, bool stopAtFirstBytes,
               TcpReceiveOutcome& outcome)
{
    outcome = TcpReceiveOutcome();
    const auto start = SteadyClock::now();
    char* bytes = static_cast<char*>(buffer);
    int received = 0;
    if (capacity <= 0)
        return 0;
    for (;;) {
        // Wait only for the time that is left, so the whole receive never outlasts its time-out.
        const long long left = timeoutMs - ElapsedMs(start);
        // A used-up limit becomes a zero wait, since a negative one would wait for ever. With a
        // time-out of 0, bytes already there are still read.
        const int ready = PollOne(hSocket, POLLIN, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0)
            return -1;
        if (ready > 0) {
            ssize_t result;
            do {
                result = ::recv(hSocket, bytes + received, static_cast<size_t>(capacity - received), 0);
            } while (result < 0 && errno == EINTR);
            if (result == 0) {
                NetTapPeerClosed(hSocket, false);
                outcome.bPeerClosed = true;
                return -1; // the peer closed the connection
            }
            // Would-block after a ready poll is no error: nothing is stored, and the loop polls
            // again if time is left.
            if (result < 0 && !IsWouldBlock(errno)) {
                NetTapSocketError(hSocket, errno);
                // A peer that closes with our bytes unread resets the connection instead.
                outcome.bPeerClosed = errno == ECONNRESET;
                return -1;
            }
            if (result > 0) {
                NetTapBytes(hSocket, false, bytes + received, static_cast<size_t>(result));
                if (!outcome.bFirstByte) {
                    outcome.bFirstByte = true;
                    outcome.tpFirstByte = SteadyClock::now();
                }
                received += static_cast<int>(result);
                outcome.nStored = received;
            }
            if (received >= capacity || (stopAtFirstBytes && received > 0))
                return received;
        }
        if (ElapsedMs(start) >= timeoutMs)
            return received;
    }
}

// The capacity must be above zero, since recv with no room can also return 0, which here means a
// closed peer. MSG_DONTWAIT keeps the call from waiting even on a blocking socket.
long TcpRecvSome(int hSocket, void* buffer, size_t capacity)
{
    for (;;) {
        const ssize_t result = ::recv(hSocket, buffer, capacity, MSG_DONTWAIT);
        if (result > 0) {
            NetTapBytes(hSocket, false, buffer, static_cast<size_t>(result));
            return static_cast<long>(result);
        }
        if (result == 0) {
            NetTapPeerClosed(hSocket, false);
            return 0;
        }
        if (errno == EINTR)
            continue;
        // Would-block comes through here too; the tap call ignores it and keeps errno, by which
        // the caller tells it from a real failure.
        NetTapSocketError(hSocket, errno);
        return -1;
    }
}

bool IsLocalIpv4Address(uint32_t address)
{
    CSocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socketHandle.IsValid())
        return false;
    // Only asks whether the address is ours: no port is taken until a connect or listen.
    const int yes = 1;
    ::setsockopt(socketHandle.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The parameter is in host order, while ResolveHostAddress returns network order, so its
    // result needs ntohl before it is passed in.
    local.sin_addr.s_addr = htonl(address);
    return ::bind(socketHandle.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}
