#include "faults/newsol_fault.h"

#include <algorithm>

#include "config/format.h"
#include "faults/fault_bytes.h"
#include "faults/frame_pacing.h"

CNewsolFrameFaults::CNewsolFrameFaults(std::shared_ptr<const CFaultPlan> pPlan)
    : m_pPlan(std::move(pPlan))
{
}

bool CNewsolFrameFaults::FaultFrame(uint64_t frameNumber, int clientId, const std::string& frame,
                                    FrameFaultAction& action) const
{
    if (!m_pPlan || !m_pPlan->Selects(frameNumber))
        return false;
    const std::string which = FormatString(" (frame %llu to client %d)",
                                           static_cast<unsigned long long>(frameNumber), clientId);
    const auto note = [&](const std::string& what) {
        action.vecMessages.push_back("FAULT " + what + which);
    };
    CFaultRandom random = m_pPlan->RandomFor(frameNumber);
    action.strBytes = frame;
    // Content first, in the order given; then how the bytes go out and how the client ends.
    for (const ParsedFault& fault : m_pPlan->Faults()) {
        if (FaultStageOf(fault.eName) != EFaultStage::Content)
            continue;
        std::string what;
        if (!ApplyContentFault(fault, EFaultFront::NewsolServer, random, action.strBytes, what))
            what += "; the frame is sent as it is";
        note(what);
    }
    for (const ParsedFault& fault : m_pPlan->Faults()) {
        if (std::string what; ApplyPacingFault(fault, action, what)) {
            note(what);
            continue;
        }
        switch (fault.eName) {
        case EFaultName::Drop:
            action.strBytes.clear();
            note("drop: the frame not sent");
            break;
        case EFaultName::Hang:
            action.durWait = fault.durValue;
            action.bHang = true;
            note("hang: nothing sent to or read from the client for " +
                 FaultDurationText(fault.durValue));
            break;
        default:
            break;
        }
    }
    for (const ParsedFault& fault : m_pPlan->Faults()) {
        if (fault.eName == EFaultName::Truncate) {
            const size_t kept = std::min(action.strBytes.size(), static_cast<size_t>(fault.nValue));
            note(FormatString("truncate: %zu of %zu bytes sent, then the client closed", kept,
                              action.strBytes.size()));
            action.strBytes.resize(kept);
            action.eEnd = EFrameFaultEnd::Close;
        } else if (fault.eName == EFaultName::Reset) {
            note("reset: the client's connection reset after the frame");
            action.eEnd = EFrameFaultEnd::Reset;
        }
    }
    m_pPlan->CountApplied();
    return true;
}
