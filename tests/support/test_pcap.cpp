/*
 * Builds TCP packets in memory and turns them into link-layer frames and capture files. A flow
 * object converts stream offsets to sequence numbers and appends packets in call order; several
 * flows can then be merged by time, and the writer frames each packet for the chosen link type and
 * hands it to libpcap. Frames start as Ethernet with IPv4, from which the other forms are derived.
 * Nothing checks that a flow makes sense, so gaps and missing handshakes pass through as given.
 */
#include "support/test_pcap.h"

#include <algorithm>
#include <pcap/pcap.h>

namespace {

constexpr uint32_t kClientAddress = 0x0A000001; // 10.0.0.1
constexpr uint32_t kServerAddress = 0x0A000002; // 10.0.0.2
constexpr size_t kEthernetHeaderBytes = 14;
constexpr int kSnapLength = 262144;

// Network byte order, high byte first: 0x86DD at 12 puts 0x86 in byte 12 and 0xDD in byte 13. The
// string must already reach at + 1.
void Put16(std::string& out, size_t at, uint16_t value)
{
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value & 0xFF);
}

// The IPv4 packet turned into IPv6 with the same TCP segment.
std::string ToIpv6(const std::string& ip4)
{
    // The low four bits of the first byte give the header length in 32-bit words: 0x45 means 5 * 4
    // = 20 bytes.
    const size_t headerLength = static_cast<size_t>(static_cast<unsigned char>(ip4[0]) & 0x0F) * 4;
    const std::string tcp = ip4.substr(headerLength);
    std::string ip6(40, '\0');
    ip6[0] = 0x60;
    // The IPv6 payload length leaves out the 40-byte header itself, and the 16-bit field limits
    // the segment to 65535 bytes.
    Put16(ip6, 4, static_cast<uint16_t>(tcp.size()));
    ip6[6] = 6; // TCP
    ip6[7] = 64;
    for (int side = 0; side < 2; ++side) {
        // Source at byte 8, target at byte 24. The last byte of each comes from IPv4 bytes 15 and
        // 19, so the two hosts stay distinct.
        const size_t at = 8 + 16 * static_cast<size_t>(side);
        ip6[at] = static_cast<char>(0xFD);
        ip6[at + 15] = ip4[12 + 4 * side + 3]; // ::1 for 10.0.0.1, ::2 for 10.0.0.2
    }
    return ip6 + tcp;
}

} // namespace

CTestTcpFlow::CTestTcpFlow(uint16_t clientPort, uint16_t serverPort, uint32_t clientIsn, uint32_t serverIsn)
    : m_nClientPort(clientPort), m_nServerPort(serverPort), m_nClientIsn(clientIsn), m_nServerIsn(serverIsn)
{
}

TcpSegment CTestTcpFlow::Segment(bool fromClient, uint32_t seq, uint8_t flags) const
{
    TcpSegment segment;
    segment.nSourceAddress = fromClient ? kClientAddress : kServerAddress;
    segment.nTargetAddress = fromClient ? kServerAddress : kClientAddress;
    segment.nSourcePort = fromClient ? m_nClientPort : m_nServerPort;
    segment.nTargetPort = fromClient ? m_nServerPort : m_nClientPort;
    segment.nSeq = seq;
    // Acknowledges just the peer's SYN, whatever data was sent since: with the default ISNs a
    // client segment carries 5001 and a server segment 1001.
    segment.nAck = fromClient ? m_nServerIsn + 1 : m_nClientIsn + 1;
    segment.nFlags = flags;
    return segment;
}

CTestTcpFlow& CTestTcpFlow::Handshake(uint64_t timeUs)
{
    // The acknowledgement number is filled in here too, but has no meaning without the ACK flag.
    TcpSegment syn = Segment(true, m_nClientIsn, kTcpSyn);
    m_vecPackets.push_back({timeUs, syn, {}});
    m_vecPackets.push_back({timeUs, Segment(false, m_nServerIsn, kTcpSyn | kTcpAck), {}});
    m_vecPackets.push_back({timeUs, Segment(true, m_nClientIsn + 1, kTcpAck), {}});
    return *this;
}

CTestTcpFlow& CTestTcpFlow::Client(uint64_t timeUs, uint32_t offset, const std::string& bytes)
{
    // The SYN uses up one sequence number, hence the + 1: with ISN 1000, offset 0 is sequence 1001
    // and offset 10 is 1011. The unsigned sum wraps at 2^32 as TCP sequence numbers do, so an ISN
    // near the top tests wraparound.
    m_vecPackets.push_back({timeUs, Segment(true, m_nClientIsn + 1 + offset, kTcpPsh | kTcpAck), bytes});
    return *this;
}

CTestTcpFlow& CTestTcpFlow::Server(uint64_t timeUs, uint32_t offset, const std::string& bytes)
{
    m_vecPackets.push_back({timeUs, Segment(false, m_nServerIsn + 1 + offset, kTcpPsh | kTcpAck), bytes});
    return *this;
}

CTestTcpFlow& CTestTcpFlow::ClientFin(uint64_t timeUs, uint32_t offset)
{
    m_vecPackets.push_back({timeUs, Segment(true, m_nClientIsn + 1 + offset, kTcpFin | kTcpAck), {}});
    return *this;
}

std::vector<TestPacket> MergePackets(const std::vector<std::vector<TestPacket>>& flows)
{
    std::vector<TestPacket> merged;
    for (const std::vector<TestPacket>& flow : flows)
        merged.insert(merged.end(), flow.begin(), flow.end());
    // Stability matters because the three handshake packets share one time stamp; an unstable sort
    // could put the ACK before the SYN.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TestPacket& a, const TestPacket& b) { return a.nTimeUs < b.nTimeUs; });
    return merged;
}

std::string TestFrame(const TestPacket& packet, int linkType, bool ipv6)
{
    std::string ethernet;
    AppendTcpFrame(packet.segment, packet.strPayload.data(), packet.strPayload.size(), ethernet);
    std::string ip = ethernet.substr(kEthernetHeaderBytes);
    if (ipv6)
        ip = ToIpv6(ip);
    const uint16_t etherType = ipv6 ? 0x86DD : 0x0800;
    switch (linkType) {
    case DLT_EN10MB: {
        // Keeps the MAC addresses and rewrites just the EtherType, which has to match the IP
        // version that follows.
        std::string header = ethernet.substr(0, kEthernetHeaderBytes);
        Put16(header, 12, etherType);
        return header + ip;
    }
    case DLT_LINUX_SLL: {
        std::string header(16, '\0');
        Put16(header, 2, 1);  // ARPHRD_ETHER
        Put16(header, 4, 6);  // address length
        Put16(header, 14, etherType);
        return header + ip;
    }
    case DLT_LINUX_SLL2: {
        // The newer cooked header moves the protocol to the front; the hardware type sits at byte
        // 8 and the address length at byte 11.
        std::string header(20, '\0');
        Put16(header, 0, etherType);
        Put16(header, 8, 1);
        header[11] = 6;
        return header + ip;
    }
    case DLT_NULL: {
        // The address family in the writer's byte order (here: little endian, AF_INET 2 / 10).
        std::string header(4, '\0');
        header[0] = ipv6 ? 10 : 2;
        return header + ip;
    }
    case DLT_LOOP: {
        // This header is in network byte order, so the family lands in the last byte instead of
        // the first.
        std::string header(4, '\0');
        header[3] = ipv6 ? 10 : 2;
        return header + ip;
    }
    default: // DLT_RAW
        // Any link type without a case above also gets the bare IP packet.
        return ip;
    }
}

bool WriteTestPcap(const std::string& path, const std::vector<TestPacket>& packets, int linkType, bool ipv6)
{
    // A handle without a device, needed just to give the dump file its link type and snapshot
    // length.
    pcap_t* pDead = ::pcap_open_dead(linkType, kSnapLength);
    if (pDead == nullptr)
        return false;
    pcap_dumper_t* pDumper = ::pcap_dump_open(pDead, path.c_str());
    if (pDumper == nullptr) {
        ::pcap_close(pDead);
        return false;
    }
    for (const TestPacket& packet : packets) {
        const std::string frame = TestFrame(packet, linkType, ipv6);
        pcap_pkthdr header {};
        // Splits microseconds into the two fields: 1500000 becomes 1 s and 500000 us.
        header.ts.tv_sec = static_cast<time_t>(packet.nTimeUs / 1000000);
        header.ts.tv_usec = static_cast<suseconds_t>(packet.nTimeUs % 1000000);
        header.caplen = static_cast<bpf_u_int32>(frame.size());
        header.len = header.caplen;
        ::pcap_dump(reinterpret_cast<u_char*>(pDumper), &header, reinterpret_cast<const u_char*>(frame.data()));
    }
    // pcap_dump returns nothing, so a failed write can be noticed only here, before the file is
    // closed.
    const bool flushed = ::pcap_dump_flush(pDumper) == 0;
    ::pcap_dump_close(pDumper);
    ::pcap_close(pDead);
    return flushed;
}
