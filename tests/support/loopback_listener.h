#pragma once
// The tests' one way to open a listening (or only bound) TCP socket on a port the system picks,
// and to connect to one as a plain client.

#include <cstdint>

#include "net/socket_util.h"

// Where a test socket is bound.
enum class EBindAddress {
    Loopback, // 127.0.0.1: the fakes and peers every test talks to
    Any,      // 0.0.0.0: to hold a port that a server listening on all addresses then cannot take
};

// Connections a test listener queues by default.
constexpr int kTestListenBacklog = 16;

// Opens a TCP socket bound to port 0 of where, so the system picks a free port (read it back with
// LocalPortOf). It listens with backlog when backlog > 0; with 0 it is only bound, so the port is
// held but a connect to it is refused. receiveBufferBytes > 0 sets SO_RCVBUF first, which
// accepted sockets inherit. Returns the socket, owned by the caller, or -1 when a step failed.
int OpenTestListener(int backlog, EBindAddress where = EBindAddress::Loopback, int receiveBufferBytes = 0);

// Owns a socket from OpenTestListener and knows its port. Move-only.
class CLoopbackListener {
public:
    explicit CLoopbackListener(int backlog = kTestListenBacklog, EBindAddress where = EBindAddress::Loopback,
                               int receiveBufferBytes = 0);

    bool IsValid() const { return m_hSocket.IsValid(); }
    int Get() const { return m_hSocket.Get(); }
    // The bound port, 0 when opening failed.
    uint16_t Port() const { return m_nPort; }

private:
    CSocketHandle m_hSocket;
    uint16_t m_nPort = 0;
};

// A blocking TCP connect to 127.0.0.1:port (the kernel answers a loopback connect at once, so it
// needs no time-out of its own). The socket stays blocking; an invalid handle when the connect
// failed.
CSocketHandle ConnectTestLoopback(uint16_t port);
