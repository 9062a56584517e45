#pragma once
// The frame fault hook of the NewSol bell: for each event frame about to go to a client, the
// server asks the hook what to send instead and how (the faults implement it above this floor,
// so the server's loop carries no fault rules of its own). Without a hook the loop sends its
// frames as it always has.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// How the connection ends after a faulted frame.
enum class EFrameFaultEnd { Keep, Close, Reset };

// What one faulted frame becomes. Plain data, filled by the hook.
struct FrameFaultAction {
    std::string strBytes;                    // sent in place of the frame (empty: nothing)
    std::chrono::milliseconds durWait{0};    // before the first byte: a delay, or a hang
    bool bHang = false;                      // during durWait read nothing from the client either
    size_t nPieceBytes = 0;                  // > 0: the bytes go out in pieces of this size
    std::chrono::nanoseconds durPiecePause{0}; // between two pieces
    EFrameFaultEnd eEnd = EFrameFaultEnd::Keep;
    std::vector<std::string> vecMessages;    // the FAULT log messages, without time stamp
};

class CFrameFaultHook {
public:
    virtual ~CFrameFaultHook() = default;
    // frameNumber: the client's frames counted from 1; clientId: the server's number for it;
    // frame: the bytes the frame would be. True with action filled when the frame is faulted;
    // false leaves it as it is. Called on the server's loop thread; must not block.
    virtual bool FaultFrame(uint64_t frameNumber, int clientId, const std::string& frame,
                            FrameFaultAction& action) const = 0;
};
