#pragma once
// The steps every TCP vendor emulator shares: connect to the VMS and send one message,
// turning each failure into the emulator's log line.

#include <cstdint>
#include <string>

#include "net/socket_util.h"

class CBrannicBase;

// Time allowed for sending one message to the VMS.
constexpr int kEventSendTimeoutMs = 1000;

// Connects to host:port. On failure logs "Connecting to [host:port] failed.." through emulator
// and returns an invalid handle; otherwise the connected socket, owned by the handle.
CSocketHandle ConnectToVms(CBrannicBase& emulator, const std::string& host, uint16_t port);

// Sends the bytes within kEventSendTimeoutMs. Any positive count counts as sent (a partial send
// is not retried further). On failure logs "Sending an event packet failed.." and returns false.
bool SendToVms(CBrannicBase& emulator, int hSocket, const std::string& bytes);
