#include "emulators/hitek.h"

#include "config/format.h"
#include "emulators/client_exchange.h"

namespace {

// Characters per group of the bell number, and the groups read.
constexpr size_t kGroupLength = 2;
constexpr size_t kGroupCount = 3;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A group read like a decimal number: blanks skipped, an optional sign, digits up to the first
// other character, 0 without digits. Two characters cannot overflow.
int GroupValue(const std::string& group)
{
    size_t i = 0;
    while (i < group.size() && IsBlank(group[i]))
        ++i;
    bool negative = false;
    if (i < group.size() && (group[i] == '+' || group[i] == '-')) {
        negative = group[i] == '-';
        ++i;
    }
    int value = 0;
    for (; i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i)
        value = value * 10 + (group[i] - '0');
    return negative ? -value : value;
}

} // namespace

std::string BuildHitekPacket(const std::string& bellNumber)
{
    std::string packet{'\x50', '\x4D', '\x03', '\x00'};
    for (size_t group = 0; group < kGroupCount; ++group) {
        const size_t start = group * kGroupLength;
        int value = 0;
        if (bellNumber.size() >= start + kGroupLength)
            value = GroupValue(bellNumber.substr(start, kGroupLength));
        packet.push_back(static_cast<char>(value & 0xFF));
    }
    return packet;
}

std::string FormatHexDump(const std::string& bytes)
{
    std::string dump;
    for (size_t i = 0; i < bytes.size(); ++i)
        dump += FormatString(i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(bytes[i]));
    return dump;
}

bool CBrannic_Hitek::SendEvent(const std::string& host, uint16_t port, const std::string& bellNumber)
{
    CSocketHandle socketHandle = ConnectToVms(*this, host, port);
    if (!socketHandle.IsValid())
        return false;
    const std::string packet = BuildHitekPacket(bellNumber);
    if (!SendToVms(*this, socketHandle.Get(), packet))
        return false;
    Log("SENT: " + FormatHexDump(packet));
    return true;
}
