#include "emulators/idm_networks.h"

#include <cstring>

#include "config/format.h"
#include "emulators/client_exchange.h"
#include "net/tcp_client.h"

namespace {

// The 4 length digits and "CCTV_CALL ".
constexpr int kIdmHeaderLength = 14;

// Sends one message and waits for the answer, logging both. False (logged) on any failure.
bool SendAndAwaitAnswer(CBrannicBase& emulator, int hSocket, const std::string& message)
{
    if (!SendToVms(emulator, hSocket, message))
        return false;
    emulator.Log(FormatString("SENT: %s", message.c_str()));

    char answer[kIdmAnswerCapacity] = {};
    const int received = TcpRecv(hSocket, answer, kIdmAnswerCapacity, kIdmAnswerTimeoutMs);
    if (received <= 0) {
        // Nothing within the wait, or the connection ended (closed or broken) without an answer.
        emulator.NoteFailure(received == 0 ? EAlarmFailure::Timeout : EAlarmFailure::AnswerMissing);
        emulator.Log("Receive a response packet failed..");
        return false;
    }
    // Shown as text: up to the first NUL, never past what arrived.
    const size_t shown = ::strnlen(answer, static_cast<size_t>(received));
    const std::string text(answer, shown);
    // The answers of one exchange are kept one per line: the call's, then the stop's.
    emulator.NoteAnswer(emulator.GetLastAnswer().empty() ? text
                                                         : emulator.GetLastAnswer() + "\n" + text);
    emulator.Log("RECV: " + text);
    return true;
}

} // namespace

std::string BuildIdmEventMessage(uint16_t camera)
{
    const std::string payload = FormatString("%d|EMBELL|EMBELL|%d|192.168.1.202",
                                             static_cast<int>(camera), static_cast<int>(camera));
    return FormatString("%04dCCTV_CALL %s", static_cast<int>(payload.size()) + kIdmHeaderLength,
                        payload.c_str());
}

std::string BuildIdmStopMessage()
{
    return FormatString("%04dCCTV_CALL STOP", 18);
}

bool CBrannic_IDMNetworks::SendEvent(const std::string& host, uint16_t port, uint16_t camera)
{
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    if (!socketHandle.IsValid())
        return false;
    if (!SendAndAwaitAnswer(*this, socketHandle.Get(), BuildIdmEventMessage(camera)))
        return false;
    return SendAndAwaitAnswer(*this, socketHandle.Get(), BuildIdmStopMessage());
}
