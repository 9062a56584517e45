#pragma once
// Plays the client side of captured TCP flows again against a VMS: each flow over a new
// connection, its bytes in order, its pauses as captured (divided by the speed; bytes that waited
// for the server's answer in the capture also wait for the VMS's), and logs what
// the VMS answers as the bells' own exchanges log it ("SENT: ...", "RECV: ...", a hex dump where
// the bytes are not text).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_limits.h"
#include "capture/capture_reader.h"

class CLogList;

struct ReplaySettings {
    std::string strHost;    // the VMS (CP949, as the emulators take it)
    uint16_t nPort = 0;
    double nSpeed = 1.0;    // captured pauses are divided by this; 0 plays without pauses
    bool bAtOnce = false;   // all flows at once, each at its own start, rather than in turn
};

struct ReplayOutcome {
    size_t nReplayed = 0;   // flows whose every byte was sent
    size_t nFailed = 0;     // flows that could not connect or lost their connection
};

// Plays flows (in the order given, which should be the order they started) and logs through log,
// which must outlive the call. Blocks until every flow is done; the threads it starts for
// bAtOnce are joined before it returns. Any thread.
ReplayOutcome ReplayFlows(const std::vector<ClientFlow>& flows, const ReplaySettings& settings,
                          CLogList& log);

// How a log line shows received or sent bytes: as text when they are text (line ends dropped),
// otherwise as a hex dump ("7E F4 F2"); at most kReplayMaxShownBytes bytes, then "... (N bytes)".
// One entry per line of text. Pure.
std::vector<std::string> ShowReplayBytes(const std::string& bytes);
