#pragma once
// How a server's faulted message goes out over time: the delay before its first byte and the
// pieces it is cut into (split, slow). One rule for the NewSol bell's frames and the audio-clip
// server's answers. Pure; any thread.

#include <string>

#include "emulators/frame_fault.h"
#include "faults/fault_text.h"

// For a delay, split or slow fault: sets action's wait or pieces and what to the FAULT message
// that says so (without the message number), and returns true. Any other fault: false, action
// and what untouched.
bool ApplyPacingFault(const ParsedFault& fault, FrameFaultAction& action, std::string& what);
