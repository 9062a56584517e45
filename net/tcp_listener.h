#pragma once
// The listening socket of the server kinds.

#include <cstdint>
#include <sys/socket.h>

// Backlog of pending connections: the system's maximum, so a burst of clients connecting at
// once (a VMS restarting with all its channels) waits in the queue instead of overflowing it.
// The kernel lowers it to net.core.somaxconn where that is smaller.
constexpr int kListenBacklog = SOMAXCONN;

// Opens an IPv4 TCP socket with address reuse, bound to every local interface at the port
// (0: the system picks one; read it back with LocalPortOf) and listening. With blocking false the
// socket is non-blocking, so accepting never waits. Returns the socket, owned by the caller, or
// -1 with nothing left open. Any thread.
int TcpListen(uint16_t port, bool blocking);

// Accepts one pending connection as a non-blocking socket, EINTR retried. Returns the socket,
// owned by the caller, or -1 with errno as accept set it (EAGAIN / EWOULDBLOCK: none pending).
int TcpAccept(int hListen);
