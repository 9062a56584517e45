#pragma once
// CBrannic_TwowinsCom: the Two-Wins Com bell, a TCP client that sends one "@key=value...###" text.

#include <cstdint>
#include <string>

#include "emulators/emulator_base.h"

// "@size=00NN@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=<camera>###", NN being
// the length of the whole text (74 to 78 bytes).
std::string BuildTwowinsMessage(uint16_t camera);

class CBrannic_TwowinsCom : public CBrannicBase {
public:
    using CBrannicBase::CBrannicBase;

    // Connects, sends the emergency text and closes without reading, logging "SENT: ..." or the
    // failure. True when the message was sent. Caller's thread.
    bool SendEvent(const std::string& host, uint16_t port, uint16_t camera);
};
