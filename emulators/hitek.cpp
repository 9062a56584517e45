/*
 * Turns a bell number into a short binary packet and sends it over a TCP connection opened for
 * that one event. The packet is logged only after the send succeeded, so a SENT line means that it
 * was handed over.
 */
#include "emulators/hitek.h"

#include "config/hex_text.h"
#include "config/number_text.h"
#include "emulators/client_exchange.h"

namespace {

// Characters per group of the bell number, and the groups read.
constexpr size_t kGroupLength = 2;
constexpr size_t kGroupCount = 3;

} // namespace

std::string BuildHitekPacket(const std::string& bellNumber)
{
    std::string packet{'\x50', '\x4D', '\x03', '\x00'};
    for (size_t group = 0; group < kGroupCount; ++group) {
        const size_t start = group * kGroupLength;
        int value = 0;
        // "01023" has 5 characters and the third group needs 6, so the packet ends in 01 02 00.
        if (bellNumber.size() >= start + kGroupLength)
            value = LeadingInt(bellNumber.substr(start, kGroupLength)); // read like atoi, as typed
        // Keeps the low byte only: a group read as -1 goes out as FF.
        packet.push_back(static_cast<char>(value & 0xFF));
    }
    return packet;
}

bool CBrannic_Hitek::SendEvent(const std::string& host, uint16_t port, const std::string& bellNumber)
{
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    if (!socketHandle.IsValid())
        return false;
    const std::string packet = BuildHitekPacket(bellNumber);
    if (!SendToVms(*this, socketHandle.Get(), packet))
        return false;
    Log("SENT: " + HexEncode(packet, EHexCase::Upper, ' '));
    return true;
}
