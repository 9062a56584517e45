#include "emulators/idm_networks.h"

#include <cstring>

#include "config/format.h"
#include "emulators/client_exchange.h"
#include "net/tcp_client.h"

namespace {

// The 4 length digits and "CCTV_CALL ".
constexpr int kIdmHeaderLength = 14;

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

// Sends one message and waits for the answer, logging both. False (logged) on any failure.
bool CBrannic_IDMNetworks::SendAndAwaitAnswer(int hSocket, const std::string& message,
                                              ESendRole role)
{
    if (!SendToVms(*this, hSocket, message, role))
        return false;
    const SteadyClock::time_point sent = SteadyClock::now();
    Log(FormatString("SENT: %s", message.c_str()));

    char answer[kIdmAnswerCapacity] = {};
    TcpReceiveOutcome outcome;
    const int received = TcpReceive(hSocket, answer, kIdmAnswerCapacity, kIdmAnswerTimeoutMs,
                                    m_eAnswerWait == EIdmAnswerWait::First, outcome);
    if (received <= 0) {
        // Nothing within the wait, or the connection ended (closed or broken) before the wait
        // did. A VMS that answered and then closed still fails the exchange, but is told apart.
        const bool answeredBefore = outcome.nStored > 0 || m_bAnswered;
        EAlarmFailure failure = EAlarmFailure::Timeout;
        if (received < 0)
            failure = outcome.bPeerClosed && answeredBefore ? EAlarmFailure::ClosedAfterAnswer
                                                            : EAlarmFailure::AnswerMissing;
        NoteFailure(failure);
        Log("Receive a response packet failed..");
        return false;
    }
    m_bAnswered = true;
    NoteAnswerLatency(outcome.tpFirstByte - sent);
    // Shown as text: up to the first NUL, never past what arrived.
    const size_t shown = ::strnlen(answer, static_cast<size_t>(received));
    const std::string text(answer, shown);
    // The answers of one exchange are kept one per line: the call's, then the stop's.
    NoteAnswer(GetLastAnswer().empty() ? text : GetLastAnswer() + "\n" + text);
    Log("RECV: " + text);
    return true;
}

bool CBrannic_IDMNetworks::SendEvent(const std::string& host, uint16_t port, uint16_t camera)
{
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    m_bAnswered = false;
    if (!socketHandle.IsValid())
        return false;
    if (!SendAndAwaitAnswer(socketHandle.Get(), BuildIdmEventMessage(camera), ESendRole::Alarm))
        return false;
    return SendAndAwaitAnswer(socketHandle.Get(), BuildIdmStopMessage(), ESendRole::Stop);
}
