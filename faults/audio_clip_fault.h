#pragma once
// CAudioClipAnswerFaults: a fault plan as the audio-clip server's answer fault hook. Each answer
// is numbered from 1 in the order the requests are answered (the request is always read first);
// one the plan selects is sent as its faults say: late, in pieces, cut, replaced (random bytes,
// another status with an empty body, a chunked body whose size is not hexadecimal), or not at
// all (an orderly close, or a reset).

#include <memory>

#include "emulators/frame_fault.h"
#include "faults/fault_plan.h"

class CAudioClipAnswerFaults : public CFrameFaultHook {
public:
    // plan: checked for EFaultFront::AudioClipServer; shared, kept alive by this hook.
    explicit CAudioClipAnswerFaults(std::shared_ptr<const CFaultPlan> pPlan);

    // frameNumber: the answer's number; clientId is not used.
    bool FaultFrame(uint64_t frameNumber, int clientId, const std::string& answer,
                    FrameFaultAction& action) const override;

private:
    std::shared_ptr<const CFaultPlan> m_pPlan;
};
