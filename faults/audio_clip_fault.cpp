#include "faults/audio_clip_fault.h"

#include <algorithm>

#include "config/format.h"
#include "faults/fault_bytes.h"
#include "faults/frame_pacing.h"
#include "http/http_message.h"

CAudioClipAnswerFaults::CAudioClipAnswerFaults(std::shared_ptr<const CFaultPlan> pPlan)
    : m_pPlan(std::move(pPlan))
{
}

bool CAudioClipAnswerFaults::FaultFrame(uint64_t frameNumber, int clientId,
                                        const std::string& answer, FrameFaultAction& action) const
{
    if (!m_pPlan || !m_pPlan->Selects(frameNumber))
        return false;
    const std::string which =
        FormatString(" (answer %llu)", static_cast<unsigned long long>(frameNumber));
    const auto note = [&](const std::string& what) {
        action.vecMessages.push_back("FAULT " + what + which);
    };
    CFaultRandom random = m_pPlan->RandomFor(frameNumber);
    action.strBytes = answer;
    // What is sent in place of the answer first, then how it goes out.
    for (const ParsedFault& fault : m_pPlan->Faults()) {
        switch (fault.eName) {
        case EFaultName::Empty:
            action.strBytes.clear();
            action.eEnd = EFrameFaultEnd::Close;
            note("empty: the request read, the connection closed without an answer");
            break;
        case EFaultName::Reset:
            action.strBytes.clear();
            action.eEnd = EFrameFaultEnd::Reset;
            note("reset: the request read, the connection reset without an answer");
            break;
        case EFaultName::Garbage:
            action.strBytes = random.Bytes(static_cast<size_t>(fault.nValue));
            note(FormatString("garbage: %lld random bytes instead of the answer",
                              static_cast<long long>(fault.nValue)));
            break;
        case EFaultName::Status: {
            const int code = static_cast<int>(fault.nValue);
            action.strBytes = FormatString("HTTP/1.1 %d %s\r\nContent-Length: 0\r\n"
                                           "Connection: close\r\n\r\n",
                                           code, HttpReasonText(code).c_str());
            note(FormatString("status: answered %d with an empty body", code));
            break;
        }
        case EFaultName::ChunkedBad:
            action.strBytes = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                              "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                              "zz\r\n<Result/>\r\n0\r\n\r\n";
            note("chunked-bad: a chunked answer whose chunk size is not hexadecimal");
            break;
        default:
            break;
        }
    }
    for (const ParsedFault& fault : m_pPlan->Faults()) {
        if (std::string what; ApplyPacingFault(fault, action, what)) {
            note(what);
            continue;
        }
        switch (fault.eName) {
        case EFaultName::Truncate: {
            const size_t kept = std::min(action.strBytes.size(), static_cast<size_t>(fault.nValue));
            note(FormatString("truncate: %zu of %zu bytes sent, then closed", kept,
                              action.strBytes.size()));
            action.strBytes.resize(kept);
            break;
        }
        default:
            break;
        }
    }
    m_pPlan->CountApplied();
    return true;
}
