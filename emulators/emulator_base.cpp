/*
 * Holds what the bell emulators share: starting and stopping the thread, forwarding log lines, and
 * a record of the last exchange. ResetOutcome clears that record before an exchange, and the Note
 * methods then fill it in. The record has no lock here, so it belongs to one thread at a time.
 */
#include "emulators/emulator_base.h"

#include <unistd.h>

#include "config/secret_text.h"
#include "emulators/log_target.h"
#include "net/socket_util.h"

CBrannicBase::CBrannicBase(CLogList* pLogList) : m_pLogList(pLogList) {}

CBrannicBase::~CBrannicBase()
{
    // Server kinds stop their thread in their own destructor; this only makes sure no thread
    // still uses the socket when it closes.
    StopThread();
    CloseSocket(m_hSocket);
}

bool CBrannicBase::Start()
{
    return StartThread(std::string());
}

bool CBrannicBase::Stop()
{
    RequestStop();
    return true;
}

void CBrannicBase::Log(const std::string& message)
{
    if (m_pLogList == nullptr)
        return;
    m_pLogList->AddLine(MakeLogLine(message));
}

void CBrannicBase::ResetOutcome()
{
    m_eLastFailure = EAlarmFailure::None;
    m_strLastFailureDetail.clear();
    m_strLastAnswer.clear();
    m_durLastAnswerLatency = std::chrono::nanoseconds(0);
}

void CBrannicBase::NoteAnswerLatency(std::chrono::nanoseconds latency)
{
    // Answers of 5, 9 and 7 ms leave 9 ms, counting up from the zero ResetOutcome sets.
    if (latency > m_durLastAnswerLatency)
        m_durLastAnswerLatency = latency;
}

void CBrannicBase::NoteFailure(EAlarmFailure failure, const std::string& detail)
{
    m_eLastFailure = failure;
    // Redacted before it is stored, so the getter never sees the raw text.
    m_strLastFailureDetail = RedactSecrets(detail);
}

void CBrannicBase::NoteAnswer(const std::string& answer)
{
    m_strLastAnswer = RedactSecrets(answer);
}
