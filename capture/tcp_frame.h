#pragma once
// Ethernet / IPv4 / TCP frames made up around bytes a socket moved, so a capture of this
// program's own connections reads like one taken on the wire.

#include <cstddef>
#include <cstdint>
#include <string>

// TCP header flags.
constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpRst = 0x04;
constexpr uint8_t kTcpPsh = 0x08;
constexpr uint8_t kTcpAck = 0x10;

// The most payload one frame carries: what fits an IPv4 packet's 16-bit total length.
constexpr size_t kMaxTcpFramePayload = 65535 - 20 - 20;
// Bytes in front of the payload: Ethernet, IPv4 and TCP headers.
constexpr size_t kTcpFrameHeaderBytes = 14 + 20 + 20;

// One segment: addresses and ports in host byte order.
struct TcpSegment {
    uint32_t nSourceAddress = 0;
    uint16_t nSourcePort = 0;
    uint32_t nTargetAddress = 0;
    uint16_t nTargetPort = 0;
    uint32_t nSeq = 0;
    uint32_t nAck = 0;
    uint8_t nFlags = 0;
    uint16_t nIpId = 0;
};

// Appends the frame (headers with valid IPv4 and TCP checksums, then the payload) to out.
// length must be at most kMaxTcpFramePayload.
void AppendTcpFrame(const TcpSegment& segment, const void* payload, size_t length, std::string& out);
