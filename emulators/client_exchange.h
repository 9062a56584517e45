#pragma once
// The steps every TCP vendor emulator shares: connect to the VMS and send one message,
// turning each failure into the emulator's log line.

#include <cstdint>
#include <string>

#include "emulators/alarm_failure.h"
#include "emulators/emulators_limits.h"
#include "net/send_hook.h"
#include "net/socket_util.h"

class CBrannicBase;

// Connects to host:port from the emulator's source address, after forgetting its last outcome.
// On failure notes why in the emulator, logs "Connecting to [host:port] failed.." through it and
// returns an invalid handle; otherwise the connected socket, owned by the handle.
CSocketHandle ConnectToVms(CBrannicBase& emulator, const std::string& host, uint16_t port);

// Sends the bytes within kEventSendTimeoutMs. Any positive count counts as sent (a partial send
// is not retried further). On failure notes it in the emulator, logs "Sending an event packet
// failed.." and returns false. role names the message for a send hook (see net/send_hook.h).
bool SendToVms(CBrannicBase& emulator, int hSocket, const std::string& bytes,
               ESendRole role = ESendRole::Alarm);

// The system's words for an errno value ("Connection refused"). Any thread.
std::string SystemErrorText(int error);

// The failure kind of a TcpConnect error: ECONNREFUSED refused, ETIMEDOUT time-out, else failed.
EAlarmFailure ConnectFailureOf(int error);

// Notes a failed connect in the emulator: its kind and, for the unusual kinds, the system's
// words. The HTTP bell uses it too.
void NoteConnectFailure(CBrannicBase& emulator, int error);
