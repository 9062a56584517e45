#pragma once
// CNewsolFrameFaults: a fault plan as the NewSol bell's frame fault hook. Each event frame
// pushed to a client is numbered per client; a frame the plan selects is sent as its faults
// say (other bytes, a wait, pieces, a close or reset of that client, or not at all).

#include <memory>

#include "emulators/frame_fault.h"
#include "faults/fault_plan.h"

class CNewsolFrameFaults : public CFrameFaultHook {
public:
    // plan: checked for EFaultFront::NewsolServer; shared, kept alive by this hook.
    explicit CNewsolFrameFaults(std::shared_ptr<const CFaultPlan> pPlan);

    bool FaultFrame(uint64_t frameNumber, int clientId, const std::string& frame,
                    FrameFaultAction& action) const override;

    const CFaultPlan& Plan() const { return *m_pPlan; }

private:
    std::shared_ptr<const CFaultPlan> m_pPlan;
};
