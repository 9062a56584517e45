#pragma once
// Classic pcap files made packet by packet (written with libpcap's own pcap_dump), so a test
// controls every sequence number, time stamp and link type a capture reader meets: flows
// without their handshake, retransmissions, segments out of order, cut-off files.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/tcp_frame.h"

// One packet: when it was taken and its TCP segment (IPv4).
struct TestPacket {
    uint64_t nTimeUs = 0;
    TcpSegment segment;
    std::string strPayload;
};

// Builds the packets of one TCP connection: the client at 10.0.0.1:clientPort, the server at
// 10.0.0.2:serverPort. Offsets count stream bytes from the first one after the SYN.
class CTestTcpFlow {
public:
    CTestTcpFlow(uint16_t clientPort, uint16_t serverPort, uint32_t clientIsn = 1000,
                 uint32_t serverIsn = 5000);

    // SYN, SYN-ACK and ACK at timeUs.
    CTestTcpFlow& Handshake(uint64_t timeUs);
    // Client bytes at a stream offset (any offset: a retransmission, a segment out of order).
    CTestTcpFlow& Client(uint64_t timeUs, uint32_t offset, const std::string& bytes);
    // Server bytes at a stream offset of its own stream.
    CTestTcpFlow& Server(uint64_t timeUs, uint32_t offset, const std::string& bytes);
    // The client's FIN after offset bytes.
    CTestTcpFlow& ClientFin(uint64_t timeUs, uint32_t offset);

    const std::vector<TestPacket>& Packets() const { return m_vecPackets; }

private:
    TcpSegment Segment(bool fromClient, uint32_t seq, uint8_t flags) const;

    uint16_t m_nClientPort;
    uint16_t m_nServerPort;
    uint32_t m_nClientIsn;
    uint32_t m_nServerIsn;
    std::vector<TestPacket> m_vecPackets;
};

// The packets of several flows merged in time order (stable for equal times).
std::vector<TestPacket> MergePackets(const std::vector<std::vector<TestPacket>>& flows);

// The IP packet of a segment as the frame of a link type (a DLT_ value: DLT_EN10MB, DLT_RAW,
// DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_NULL, DLT_LOOP). ipv6 turns the IPv4 packet into IPv6
// (fd00::1 and fd00::2 for 10.0.0.1 and 10.0.0.2; the checksum is not recomputed).
std::string TestFrame(const TestPacket& packet, int linkType, bool ipv6 = false);

// Writes the packets as a classic pcap file of the link type with libpcap; true on success.
bool WriteTestPcap(const std::string& path, const std::vector<TestPacket>& packets,
                   int linkType = 1 /* DLT_EN10MB */, bool ipv6 = false);
