#pragma once
// CBrannic_Newkorea: the Newkorea bell, a TCP client that sends one line of text.

#include <cstdint>
#include <string>

#include "emulators/emulator_base.h"

class CBrannic_Newkorea : public CBrannicBase {
public:
    using CBrannicBase::CBrannicBase;

    // Connects, sends the camera text exactly as given (CP949) followed by one line feed, and
    // closes without reading, logging "SENT: " with that line or the failure. True when the line
    // was sent. Caller's thread.
    bool SendEvent(const std::string& host, uint16_t port, const std::string& camera);
};
