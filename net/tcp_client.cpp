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
#include "net/socket_util.h"

namespace {

bool IsWouldBlock(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN;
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
    if (PollOne(hSocket, POLLOUT, timeoutMs) <= 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return false;
    return error == 0;
}

int TcpConnect(const std::string& host, uint16_t port)
{
    if (port == 0 || port == 65535)
        return -1;
    CSocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socketHandle.IsValid())
        return -1;
    if (!SetNonBlocking(socketHandle.Get(), true))
        return -1;

    const uint32_t address = ResolveHostAddress(host);
    if (address == kInvalidHostAddress)
        return -1;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;

    if (::connect(socketHandle.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return socketHandle.Release();
    if (errno != EINPROGRESS && !IsWouldBlock(errno))
        return -1;
    if (!WaitConnected(socketHandle.Get(), kConnectTimeoutMs))
        return -1;
    return socketHandle.Release();
}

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
            sent += static_cast<int>(result);
            if (sent >= length)
                return sent;
        } else if (errno != EINTR && !IsWouldBlock(errno)) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSendRetryPauseMs));
        if (ElapsedMs(start) >= timeoutMs)
            return sent;
    }
}

int TcpRecv(int hSocket, void* buffer, int capacity, int timeoutMs)
{
    const auto start = SteadyClock::now();
    char* bytes = static_cast<char*>(buffer);
    int received = 0;
    if (capacity <= 0)
        return 0;
    for (;;) {
        // Wait only for the time that is left, so the whole receive never outlasts its time-out.
        const long long left = timeoutMs - ElapsedMs(start);
        const int ready = PollOne(hSocket, POLLIN, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0)
            return -1;
        if (ready > 0) {
            ssize_t result;
            do {
                result = ::recv(hSocket, bytes + received, static_cast<size_t>(capacity - received), 0);
            } while (result < 0 && errno == EINTR);
            if (result == 0)
                return -1; // the peer closed the connection
            if (result < 0 && !IsWouldBlock(errno))
                return -1;
            if (result > 0)
                received += static_cast<int>(result);
            if (received >= capacity)
                return received;
        }
        if (ElapsedMs(start) >= timeoutMs)
            return received;
    }
}
