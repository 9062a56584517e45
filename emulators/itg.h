#pragma once
// CBrannic_ITG: the ITG bell, a TCP client that sends the camera number as decimal text.

#include <cstdint>
#include <string>

#include "emulators/emulator_base.h"

class CBrannic_ITG : public CBrannicBase {
public:
    using CBrannicBase::CBrannicBase;

    // Connects, sends the camera number ("%d", nothing else) and closes without reading,
    // logging "SENT: ..." or the failure. True when the message was sent. Caller's thread.
    bool SendEvent(const std::string& host, uint16_t port, uint16_t camera);
};
