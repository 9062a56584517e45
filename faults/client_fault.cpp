#include "faults/client_fault.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "config/format.h"
#include "faults/fault_bytes.h"
#include "faults/faults_limits.h"
#include "net/byte_stream.h"
#include "net/net_tap.h"
#include "net/tcp_client.h"

namespace {

const char* RoleText(ESendRole role)
{
    switch (role) {
    case ESendRole::Stop:
        return ", stop message";
    case ESendRole::HttpRetry:
        return ", digest retry";
    default:
        return "";
    }
}

} // namespace

CClientFaultSession::CClientFaultSession(const CFaultPlan& plan, uint64_t alarmNumber,
                                         std::chrono::milliseconds answerWait,
                                         std::function<bool()> stopQuery)
    : m_plan(plan), m_nAlarmNumber(alarmNumber), m_durAnswerWait(answerWait),
      m_fnStopQuery(std::move(stopQuery)), m_random(plan.RandomFor(alarmNumber))
{
}

bool CClientFaultSession::WaitUntil(std::chrono::steady_clock::time_point until)
{
    if (!m_fnStopQuery) {
        std::this_thread::sleep_until(until);
        return true;
    }
    // A stop set by a signal handler cannot wake a sleeper, so the wait looks at it in short
    // steps: a stop ends it within one step, unnoticeable next to a person's Ctrl-C.
    for (;;) {
        if (m_fnStopQuery())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_until(std::min(until, now + kFaultStopCheckPeriod));
    }
}

bool CClientFaultSession::WaitFor(std::chrono::nanoseconds length)
{
    return WaitUntil(std::chrono::steady_clock::now() + length);
}

CClientFaultSession::~CClientFaultSession()
{
    for (int hSocket : m_vecLingering)
        ::close(hSocket);
}

bool CClientFaultSession::AppliesTo(const ParsedFault& fault, ESendRole role) const
{
    switch (fault.eTarget) {
    case EFaultTarget::Stop:
        return role == ESendRole::Stop;
    case EFaultTarget::First:
        return role == ESendRole::HttpFirst;
    case EFaultTarget::Retry:
        return role == ESendRole::HttpRetry;
    case EFaultTarget::Every:
        // The IDM stop message takes only the faults written for it; bad-digest has nothing to
        // spoil before the challenge.
        if (role == ESendRole::Stop)
            return false;
        return fault.eName != EFaultName::BadDigest || role == ESendRole::HttpRetry;
    }
    return false;
}

void CClientFaultSession::Note(int hSocket, const ParsedFault& fault, const std::string& what,
                               ESendRole role)
{
    const std::string message = FormatString("FAULT %s (alarm %llu%s)", what.c_str(),
                                             static_cast<unsigned long long>(m_nAlarmNumber),
                                             RoleText(role));
    NetTapComment(hSocket, message);
    m_vecLines.push_back(message);
    m_vecApplied.push_back(DescribeFault(fault));
}

// Over TLS each write is one record, so a piece written alone leaves as its own record.
int CClientFaultSession::Write(int hSocket, const char* data, size_t length, int timeoutMs)
{
    if (m_pStream != nullptr)
        return StreamSendAll(*m_pStream, data, static_cast<int>(length), timeoutMs);
    return TcpSendAll(hSocket, data, static_cast<int>(length), timeoutMs);
}

int CClientFaultSession::Deliver(int hSocket, const std::string& bytes, const ParsedFault* pPacing,
                                 int timeoutMs)
{
    if (pPacing == nullptr)
        return Write(hSocket, bytes.data(), bytes.size(), timeoutMs);
    size_t piece = 0;
    std::chrono::nanoseconds pause{0};
    if (pPacing->eName == EFaultName::Split) {
        piece = static_cast<size_t>(pPacing->nValue);
        pause = pPacing->durValue;
        // Each piece its own segment: no waiting to fill a segment with the next one.
        const int yes = 1;
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    } else {
        // About twenty pieces a second, at least one byte each, at the rate asked.
        const int64_t rate = pPacing->nValue;
        piece = static_cast<size_t>(rate >= 20 ? rate / 20 : 1);
        pause = std::chrono::nanoseconds(1000000000LL * static_cast<int64_t>(piece) / rate);
    }
    // A split holds at least its pause between two pieces; a slow rate keeps a schedule from
    // the first piece, so time spent sending does not add up.
    const bool split = pPacing->eName == EFaultName::Split;
    const auto start = std::chrono::steady_clock::now();
    size_t offset = 0;
    for (size_t index = 0; offset < bytes.size(); ++index) {
        const bool waited = split ? index == 0 || WaitFor(pause)
                                  : WaitUntil(start + pause * static_cast<int64_t>(index));
        if (!waited) {
            // Stopped mid-message: the rest is never sent and the connection ends here.
            EndConnectionInPlace(hSocket, false);
            errno = EINTR;
            return -1;
        }
        const size_t length = std::min(piece, bytes.size() - offset);
        // A piece goes whole within the time left, or the delivery ends there.
        if (Write(hSocket, bytes.data() + offset, length, timeoutMs) != static_cast<int>(length))
            return offset > 0 ? static_cast<int>(offset) : -1;
        offset += length;
    }
    return static_cast<int>(bytes.size());
}

int CClientFaultSession::SendMessage(int hSocket, const std::string& message, ESendRole role,
                                     int timeoutMs)
{
    std::vector<const ParsedFault*> faults;
    for (const ParsedFault& fault : m_plan.Faults()) {
        if (AppliesTo(fault, role))
            faults.push_back(&fault);
    }
    if (faults.empty())
        return Write(hSocket, message.data(), message.size(), timeoutMs);
    const int whole = message.empty() ? 1 : static_cast<int>(message.size());

    // A hang sends nothing: it holds the connection, then closes it.
    for (const ParsedFault* pSpec : faults) {
        if (pSpec->eName != EFaultName::Hang)
            continue;
        const std::chrono::milliseconds hold =
            pSpec->durValue.count() > 0 ? pSpec->durValue : m_durAnswerWait;
        Note(hSocket, *pSpec, "hang: nothing sent, the connection held " + FaultDurationText(hold) +
                                  ", then closed", role);
        WaitFor(hold);
        EndConnectionInPlace(hSocket, false);
        return whole;
    }

    // Content first, in the order given.
    std::string bytes = message;
    for (const ParsedFault* pSpec : faults) {
        if (FaultStageOf(pSpec->eName) != EFaultStage::Content)
            continue;
        std::string what;
        if (!ApplyContentFault(*pSpec, m_plan.Front(), m_random, bytes, what)) {
            // Only a message whose length varies gets here (fixed ones are refused up front):
            // this alarm fails, the run goes on.
            Note(hSocket, *pSpec, what + "; the alarm fails", role);
            errno = 0;
            return 0;
        }
        Note(hSocket, *pSpec, what, role);
    }

    // Then delivery: the wait, the cut, the pacing.
    const ParsedFault* pPacing = nullptr;
    const ParsedFault* pTruncate = nullptr;
    for (const ParsedFault* pSpec : faults) {
        switch (pSpec->eName) {
        case EFaultName::Delay:
            Note(hSocket, *pSpec, "delay: " + FaultDurationText(pSpec->durValue) +
                                      " before the first byte", role);
            if (!WaitFor(pSpec->durValue)) {
                EndConnectionInPlace(hSocket, false);
                errno = EINTR;
                return -1;
            }
            break;
        case EFaultName::Split:
            pPacing = pSpec;
            Note(hSocket, *pSpec,
                 FormatString("split: %lld-byte pieces, %s apart", static_cast<long long>(pSpec->nValue),
                              FaultDurationText(pSpec->durValue).c_str()), role);
            break;
        case EFaultName::Slow:
            pPacing = pSpec;
            Note(hSocket, *pSpec, FormatString("slow: %lld bytes per second",
                                               static_cast<long long>(pSpec->nValue)), role);
            break;
        case EFaultName::Truncate:
            pTruncate = pSpec;
            break;
        default:
            break;
        }
    }
    if (pTruncate != nullptr) {
        const size_t kept = std::min(bytes.size(), static_cast<size_t>(pTruncate->nValue));
        Note(hSocket, *pTruncate, FormatString("truncate: %zu of %zu bytes sent, then closed", kept,
                                               bytes.size()), role);
        bytes.resize(kept);
    }
    const int sent = bytes.empty() ? 0 : Deliver(hSocket, bytes, pPacing, timeoutMs);
    if (sent < 0)
        return -1;
    if (pTruncate != nullptr) {
        EndConnectionInPlace(hSocket, false);
        return whole;
    }

    // Last, how the connection ends.
    for (const ParsedFault* pSpec : faults) {
        if (pSpec->eName == EFaultName::Reset) {
            Note(hSocket, *pSpec, "reset: the connection reset after the message", role);
            EndConnectionInPlace(hSocket, true);
        } else if (pSpec->eName == EFaultName::Linger) {
            const int hHeld = ::fcntl(hSocket, F_DUPFD_CLOEXEC, 0);
            if (hHeld >= 0) {
                m_vecLingering.push_back(hHeld);
                m_durLinger = std::max(m_durLinger, pSpec->durValue);
                Note(hSocket, *pSpec, "linger: the connection held open " +
                                          FaultDurationText(pSpec->durValue) +
                                          " after the exchange", role);
            }
        }
    }
    return sent == static_cast<int>(bytes.size()) ? whole : sent;
}

int CClientFaultSession::SendStreamMessage(CByteStream& stream, int hSocket,
                                           const std::string& bytes, ESendRole role, int timeoutMs)
{
    m_pStream = &stream;
    const int sent = SendMessage(hSocket, bytes, role, timeoutMs);
    m_pStream = nullptr;
    return sent;
}

void CClientFaultSession::Finish()
{
    if (!m_vecLingering.empty()) {
        WaitFor(m_durLinger);
        for (int hSocket : m_vecLingering)
            ::close(hSocket);
        m_vecLingering.clear();
    }
    if (!m_vecApplied.empty())
        m_plan.CountApplied();
}
