#include "faults/frame_pacing.h"

#include <chrono>
#include <cstdint>

#include "config/format.h"
#include "faults/fault_bytes.h"

namespace {

// A slow fault sends this many pieces a second (or one byte a piece below that rate), so the
// rate holds without a timer per byte.
constexpr int64_t kSlowPiecesPerSecond = 20;

} // namespace

bool ApplyPacingFault(const ParsedFault& fault, FrameFaultAction& action, std::string& what)
{
    switch (fault.eName) {
    case EFaultName::Delay:
        action.durWait = fault.durValue;
        what = "delay: " + FaultDurationText(fault.durValue) + " before the first byte";
        return true;
    case EFaultName::Split:
        action.nPieceBytes = static_cast<size_t>(fault.nValue);
        action.durPiecePause = fault.durValue;
        what = FormatString("split: %lld-byte pieces, %s apart", static_cast<long long>(fault.nValue),
                            FaultDurationText(fault.durValue).c_str());
        return true;
    case EFaultName::Slow: {
        const int64_t rate = fault.nValue;
        action.nPieceBytes = static_cast<size_t>(rate >= kSlowPiecesPerSecond ? rate / kSlowPiecesPerSecond : 1);
        action.durPiecePause =
            std::chrono::nanoseconds(1000000000LL * static_cast<int64_t>(action.nPieceBytes) / rate);
        what = FormatString("slow: %lld bytes per second", static_cast<long long>(rate));
        return true;
    }
    default:
        return false;
    }
}
