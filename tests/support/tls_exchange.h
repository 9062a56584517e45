#pragma once
// One request over TLS to a loopback server, as a client that trusts a test CA would send it.

#include <cstdint>
#include <string>

// Bound of each step of a loopback TLS exchange (handshake, sending, the whole reply) on a loaded
// machine.
constexpr int kTlsExchangeMs = 5000;

// Connects to 127.0.0.1:port, checks the server's certificate against caFile (for the name
// 127.0.0.1), sends request and reads until the server closes or timeoutMs passes. Returns what
// came back; empty when the connection or the handshake failed.
std::string TlsExchange(uint16_t port, const std::string& caFile, const std::string& request,
                        int timeoutMs = kTlsExchangeMs);
