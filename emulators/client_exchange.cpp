#include "emulators/client_exchange.h"

#include <cerrno>
#include <cstring>

#include "config/format.h"
#include "emulators/emulator_base.h"
#include "net/tcp_client.h"

std::string SystemErrorText(int error)
{
    char buffer[128] = {};
    // The GNU variant may return a static text instead of filling the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

EAlarmFailure ConnectFailureOf(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return EAlarmFailure::ConnectRefused;
    case ETIMEDOUT:
        return EAlarmFailure::ConnectTimeout;
    default:
        return EAlarmFailure::ConnectFailed;
    }
}

void NoteConnectFailure(CBrannicBase& emulator, int error)
{
    const EAlarmFailure failure = ConnectFailureOf(error);
    // Refusal and time-out say it all; the others keep the system's words (no descriptor left,
    // no port left, an address the machine lacks).
    emulator.NoteFailure(failure, failure == EAlarmFailure::ConnectFailed && error != 0
                                      ? SystemErrorText(error) : std::string());
}

CSocketHandle ConnectToVms(CBrannicBase& emulator, const std::string& host, uint16_t port)
{
    emulator.ResetOutcome();
    int error = 0;
    CSocketHandle socketHandle(TcpConnect(host, port, emulator.GetSourceAddress(), &error));
    if (!socketHandle.IsValid()) {
        NoteConnectFailure(emulator, error);
        emulator.Log(FormatString("Connecting to [%s:%d] failed..", host.c_str(),
                                  static_cast<int>(port)));
    }
    return socketHandle;
}

bool SendToVms(CBrannicBase& emulator, int hSocket, const std::string& bytes, ESendRole role)
{
    errno = 0;
    const int sent = TcpSendMessage(hSocket, bytes, role, kEventSendTimeoutMs);
    if (sent <= 0) {
        emulator.NoteFailure(EAlarmFailure::SendFailed,
                             sent < 0 && errno != 0 ? SystemErrorText(errno) : std::string());
        emulator.Log("Sending an event packet failed..");
        return false;
    }
    return true;
}
