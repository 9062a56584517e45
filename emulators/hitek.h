#pragma once
// CBrannic_Hitek: the Hitek Vision bell, a TCP client that sends a 7-byte binary packet.

#include <cstdint>
#include <string>

#include "emulators/emulator_base.h"

// Bytes of the Hitek packet.
constexpr int kHitekPacketLength = 7;

// 0x50 0x4D 0x03 0x00 and one byte for each two-character group of the bell number ("010203"
// gives 01 02 03); a group the text does not reach completely gives 0.
std::string BuildHitekPacket(const std::string& bellNumber);

class CBrannic_Hitek : public CBrannicBase {
public:
    using CBrannicBase::CBrannicBase;

    // Connects, sends the packet for the bell number and closes without reading, logging
    // "SENT: " and the packet as upper-case hex pairs set apart by blanks ("50 4D 03 00 01 02 03"), or the failure. True when the packet was sent. Caller's thread.
    bool SendEvent(const std::string& host, uint16_t port, const std::string& bellNumber);
};
