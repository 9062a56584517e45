#pragma once
// TCP client routines over IPv4 with time-outs. They keep no state, log nothing and never
// close a socket they hand back. Time-outs are in milliseconds; -1 is "no socket".
// All may run on any thread, each on its own socket.

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/elapsed_time.h"
#include "net/net_limits.h"

// Pause between two send attempts of TcpSendAll while the peer does not take data.
constexpr int kSendRetryPauseMs = 100;
// The failure value of ResolveHostAddress (255.255.255.255, which can never be connected to).
constexpr uint32_t kInvalidHostAddress = 0xFFFFFFFFu;

// The IPv4 address of a dotted address or host name, in network byte order.
// kInvalidHostAddress when the dotted text is not valid (empty text included) or the name does
// not resolve; 0 when the name resolves to no address. Text made only of digits and dots is
// never looked up as a name.
uint32_t ResolveHostAddress(const std::string& host);

// Connects within kConnectTimeoutMs. Ports 0 and 65535 are refused. Returns a connected socket
// in non-blocking mode, owned by the caller, or -1 with nothing left open.
int TcpConnect(const std::string& host, uint16_t port);

// The same, the socket first bound to the local IPv4 address source (dotted; empty: any, the
// system's choice as above). On failure, when pError is not null, it receives why as an errno
// value: ECONNREFUSED, ETIMEDOUT (no answer within kConnectTimeoutMs), EADDRNOTAVAIL (source is
// not a dotted address of this machine), EINVAL (port 0 or 65535, a host that does not
// resolve), or what socket/bind/connect reported (EMFILE, EADDRINUSE, ENETUNREACH, ...).
int TcpConnect(const std::string& host, uint16_t port, const std::string& source, int* pError);

// True when the socket becomes writable within the time-out and has no pending error.
bool WaitConnected(int hSocket, int timeoutMs);

// Sends the whole buffer, retrying every kSendRetryPauseMs while the socket would block, until
// the time-out. Returns the bytes sent (length on success, fewer after the time-out) or -1 on a
// socket error. Never raises SIGPIPE.
int TcpSendAll(int hSocket, const void* data, int length, int timeoutMs);

// Receives until the buffer is full or the time-out has passed: a short reply is returned only
// at the time-out. Returns the bytes stored (0..capacity), or -1 on a socket error or when the
// peer closed the connection (even after bytes arrived). The buffer is not terminated.
int TcpRecv(int hSocket, void* buffer, int capacity, int timeoutMs);

// What TcpReceive saw besides the bytes: when the first of them arrived and whether the peer
// closed the connection (so a -1 after bytes can be told from one without).
struct TcpReceiveOutcome {
    int nStored = 0;                   // bytes stored, also when -1 was returned
    bool bPeerClosed = false;          // the peer closed (or reset) the connection meanwhile
    bool bFirstByte = false;           // tpFirstByte is set
    SteadyClock::time_point tpFirstByte{}; // when the first bytes were read
};

// TcpRecv with its outcome told apart; returns what TcpRecv returns. stopAtFirstBytes ends the
// wait as soon as the first bytes arrived (with what came in them) instead of waiting for a full
// buffer or the time-out.
int TcpReceive(int hSocket, void* buffer, int capacity, int timeoutMs, bool stopAtFirstBytes,
               TcpReceiveOutcome& outcome);

// One receive that never waits, with EINTR retried: the count (> 0), 0 when the peer closed the
// connection, or -1 with errno set (EAGAIN / EWOULDBLOCK when nothing is there yet).
long TcpRecvSome(int hSocket, void* buffer, size_t capacity);

// True when the IPv4 address (host byte order) belongs to this machine, so a socket can be bound
// to it (127.0.0.0/8 does on Linux). Tries a bind to a system-chosen port; holds nothing after.
bool IsLocalIpv4Address(uint32_t address);
