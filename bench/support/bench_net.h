#pragma once
// Loopback sockets for benchmarks: a free port for a server started by the benchmark, a plain
// blocking connect (the cheapest a client can do, so the server's cost is what is measured) and
// one HTTP request on its own connection.

#include <cstdint>
#include <string>

// A port on 127.0.0.1 that was free a moment ago (bound to port 0 and released), for a server
// program the benchmark starts itself; 0 when none could be bound.
uint16_t FreeLoopbackPort();

// A blocking connect to 127.0.0.1:port. Returns the socket, owned by the caller, or -1.
int ConnectLoopback(uint16_t port);

// Sends request on a connection of its own and reads until the server closes, each wait bounded
// by replyWaitMs. True when the reply's status is 200 (HTTP/1.1 or HTTP/1.0).
bool PlainHttpRequestOk(uint16_t port, const std::string& request, int replyWaitMs);
