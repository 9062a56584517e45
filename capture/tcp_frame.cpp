#include "capture/tcp_frame.h"

#include <cstring>
#include <endian.h>

namespace {

// Made-up, locally administered MAC addresses: one for the lower address of a pair, one for
// the higher, so each side keeps its own in every frame.
constexpr uint8_t kMacLow[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kMacHigh[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr uint16_t kTcpWindow = 65535;
constexpr uint8_t kIpTimeToLive = 64;

void Put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* at, uint32_t value)
{
    Put16(at, static_cast<uint16_t>(value >> 16));
    Put16(at + 2, static_cast<uint16_t>(value));
}

// The one's-complement sum of 16-bit big-endian words, not yet folded. Four bytes at a time:
// since 2^16 is 1 modulo 0xFFFF, a 32-bit big-endian word adds what its two halves would. This
// runs over every captured byte.
uint64_t SumWords(const uint8_t* bytes, size_t length, uint64_t sum)
{
    size_t i = 0;
    for (; i + 3 < length; i += 4) {
        uint32_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        sum += be32toh(word);
    }
    for (; i + 1 < length; i += 2)
        sum += static_cast<uint64_t>(bytes[i]) << 8 | bytes[i + 1];
    if (i < length)
        sum += static_cast<uint64_t>(bytes[i]) << 8;
    return sum;
}

uint16_t FoldChecksum(uint64_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

void AppendTcpFrame(const TcpSegment& segment, const void* payload, size_t length, std::string& out)
{
    uint8_t header[kTcpFrameHeaderBytes] = {};
    const bool sourceLow = segment.nSourceAddress < segment.nTargetAddress ||
                           (segment.nSourceAddress == segment.nTargetAddress &&
                            segment.nSourcePort < segment.nTargetPort);
    for (int i = 0; i < 6; ++i) {
        header[i] = sourceLow ? kMacHigh[i] : kMacLow[i];
        header[6 + i] = sourceLow ? kMacLow[i] : kMacHigh[i];
    }
    Put16(header + 12, 0x0800);

    uint8_t* ip = header + 14;
    ip[0] = 0x45;
    Put16(ip + 2, static_cast<uint16_t>(20 + 20 + length));
    Put16(ip + 4, segment.nIpId);
    Put16(ip + 6, 0x4000); // don't fragment
    ip[8] = kIpTimeToLive;
    ip[9] = 6; // TCP
    Put32(ip + 12, segment.nSourceAddress);
    Put32(ip + 16, segment.nTargetAddress);
    Put16(ip + 10, FoldChecksum(SumWords(ip, 20, 0)));

    uint8_t* tcp = ip + 20;
    Put16(tcp, segment.nSourcePort);
    Put16(tcp + 2, segment.nTargetPort);
    Put32(tcp + 4, segment.nSeq);
    Put32(tcp + 8, (segment.nFlags & kTcpAck) != 0 ? segment.nAck : 0);
    tcp[12] = 5 << 4;
    tcp[13] = segment.nFlags;
    Put16(tcp + 14, kTcpWindow);
    // Pseudo header (addresses, protocol, TCP length), then header and payload.
    uint64_t sum = SumWords(ip + 12, 8, 0) + 6 + 20 + length;
    sum = SumWords(tcp, 20, sum);
    // The payload's words continue the header's, which has an even length.
    sum = SumWords(static_cast<const uint8_t*>(payload), length, sum);
    Put16(tcp + 16, FoldChecksum(sum));

    out.append(reinterpret_cast<const char*>(header), sizeof header);
    if (length > 0)
        out.append(static_cast<const char*>(payload), length);
}
