#pragma once
// Small helpers over POSIX sockets shared by the network routines and the servers.

#include <cstdint>
#include <poll.h>
#include <string>

// poll() over several entries, with EINTR retried for the time that is left (negative: no
// limit). Returns what poll() returns: the count of ready entries, 0 on time-out, -1 on failure.
int PollEntries(pollfd* entries, nfds_t count, int timeoutMs);

// Waits until the descriptor is ready for events (POLLIN, POLLOUT), at most timeoutMs
// (negative: no limit). EINTR is retried with the time that is left. Returns 1 when ready
// (also on POLLERR/POLLHUP, so the next call sees the error), 0 on time-out, -1 on failure.
int PollOne(int hSocket, short events, int timeoutMs);

// What PollOneOrWake returns when the wake descriptor, not the socket, ended the wait.
constexpr int kPollWoken = 2;

// Waits like PollOne for hSocket, but also ends when hWake (a CWakeEvent's descriptor; -1: none)
// becomes readable. Returns 1 when the socket is ready (also when both are), kPollWoken when
// only hWake is, 0 on time-out, -1 on failure. It leaves hWake readable: the caller clears it.
int PollOneOrWake(int hSocket, short events, int hWake, int timeoutMs);

// Switches the non-blocking mode; false when the platform refused.
bool SetNonBlocking(int hSocket, bool nonBlocking);

// Closes the socket if it is not -1 and sets it to -1.
void CloseSocket(int& hSocket);

// The local port the socket is bound to (host order); 0 when unknown. Tests bind port 0.
uint16_t LocalPortOf(int hSocket);

// The peer's address as dotted text, empty when unknown.
std::string PeerAddressOf(int hSocket);

// The peer's address and port as "a.b.c.d:port", empty when unknown.
std::string PeerEndpointOf(int hSocket);

// Owns one socket and closes it on destruction. Move-only.
class CSocketHandle {
public:
    CSocketHandle() = default;
    explicit CSocketHandle(int hSocket) : m_hSocket(hSocket) {}
    ~CSocketHandle() { Close(); }
    CSocketHandle(CSocketHandle&& other) noexcept : m_hSocket(other.Release()) {}
    CSocketHandle& operator=(CSocketHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_hSocket = other.Release();
        }
        return *this;
    }
    CSocketHandle(const CSocketHandle&) = delete;
    CSocketHandle& operator=(const CSocketHandle&) = delete;

    int Get() const { return m_hSocket; }
    bool IsValid() const { return m_hSocket != -1; }
    int Release()
    {
        const int hSocket = m_hSocket;
        m_hSocket = -1;
        return hSocket;
    }
    void Close() { CloseSocket(m_hSocket); }

private:
    int m_hSocket = -1;
};
