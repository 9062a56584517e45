#include "capture/capture_reader.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>
#include <pcap/pcap.h>
#include <sys/stat.h>

#include "capture/tcp_frame.h"

namespace {

// The IP protocol number of TCP, and the IPv6 extension headers skipped on the way to it.
constexpr uint8_t kIpProtoTcp = 6;
constexpr uint8_t kIpv6HopByHop = 0;
constexpr uint8_t kIpv6Routing = 43;
constexpr uint8_t kIpv6DestinationOptions = 60;

constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr uint16_t kEtherTypeVlan = 0x8100;
constexpr uint16_t kEtherTypeQinQ = 0x88A8;
uint16_t Get16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t Get32(const uint8_t* at)
{
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// One TCP segment taken out of a frame.
struct TcpPacket {
    int nFamily = 0;            // AF_INET or AF_INET6
    std::string strSource;      // the address bytes, 4 or 16
    std::string strTarget;
    uint16_t nSourcePort = 0;
    uint16_t nTargetPort = 0;
    uint32_t nSeq = 0;
    uint8_t nFlags = 0;
    const uint8_t* pPayload = nullptr;
    size_t nPayload = 0;
};

// The TCP segment of an IP packet of the given version; false for anything else (other
// protocols, fragments, headers cut short).
bool ParseIp(const uint8_t* ip, size_t length, TcpPacket& packet)
{
    if (length < 1)
        return false;
    const int version = ip[0] >> 4;
    const uint8_t* tcp = nullptr;
    size_t tcpLength = 0;
    if (version == 4) {
        if (length < 20)
            return false;
        const size_t headerLength = size_t{ip[0] & 0x0Fu} * 4;
        const size_t totalLength = Get16(ip + 2);
        // A fragment's TCP header is not where it should be: those are skipped.
        const bool fragment = (Get16(ip + 6) & 0x3FFF) != 0;
        if (headerLength < 20 || headerLength > length || totalLength < headerLength ||
            ip[9] != kIpProtoTcp || fragment)
            return false;
        packet.nFamily = AF_INET;
        packet.strSource.assign(reinterpret_cast<const char*>(ip + 12), 4);
        packet.strTarget.assign(reinterpret_cast<const char*>(ip + 16), 4);
        tcp = ip + headerLength;
        // What was captured of the packet; a snap length may cut it.
        tcpLength = std::min(totalLength, length) - headerLength;
    } else if (version == 6) {
        if (length < 40)
            return false;
        const size_t end = std::min(length, size_t{40} + Get16(ip + 4));
        uint8_t next = ip[6];
        size_t at = 40;
        for (int i = 0; next != kIpProtoTcp; ++i) {
            if (i >= kMaxIpv6ExtensionHeaders ||
                (next != kIpv6HopByHop && next != kIpv6Routing && next != kIpv6DestinationOptions) ||
                at + 8 > end)
                return false;
            next = ip[at];
            at += (size_t{ip[at + 1]} + 1) * 8;
        }
        if (at > end)
            return false;
        packet.nFamily = AF_INET6;
        packet.strSource.assign(reinterpret_cast<const char*>(ip + 8), 16);
        packet.strTarget.assign(reinterpret_cast<const char*>(ip + 24), 16);
        tcp = ip + at;
        tcpLength = end - at;
    } else {
        return false;
    }
    if (tcpLength < 20)
        return false;
    const size_t tcpHeaderLength = static_cast<size_t>(tcp[12] >> 4) * 4;
    if (tcpHeaderLength < 20 || tcpHeaderLength > tcpLength)
        return false;
    packet.nSourcePort = Get16(tcp);
    packet.nTargetPort = Get16(tcp + 2);
    packet.nSeq = Get32(tcp + 4);
    packet.nFlags = tcp[13];
    packet.pPayload = tcp + tcpHeaderLength;
    packet.nPayload = tcpLength - tcpHeaderLength;
    return true;
}

// The IP packet inside a frame of the link type; false when the frame holds none.
bool ParseFrame(int linkType, const uint8_t* frame, size_t length, TcpPacket& packet)
{
    switch (linkType) {
    case DLT_EN10MB: {
        size_t at = 12;
        for (int tags = 0;; ++tags) {
            if (at + 2 > length)
                return false;
            const uint16_t type = Get16(frame + at);
            if ((type == kEtherTypeVlan || type == kEtherTypeQinQ) && tags < kMaxVlanTags) {
                at += 4;
                continue;
            }
            if (type != kEtherTypeIpv4 && type != kEtherTypeIpv6)
                return false;
            return ParseIp(frame + at + 2, length - at - 2, packet);
        }
    }
    case DLT_LINUX_SLL:
        return length >= 16 && ParseIp(frame + 16, length - 16, packet);
    case DLT_LINUX_SLL2:
        return length >= 20 && ParseIp(frame + 20, length - 20, packet);
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
        return ParseIp(frame, length, packet);
    case DLT_NULL:
    case DLT_LOOP:
        // A 4-byte address family, in host or network order; the IP header says the rest.
        return length >= 4 && ParseIp(frame + 4, length - 4, packet);
    default:
        return false;
    }
}

std::string AddressText(int family, const std::string& bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(family, bytes.data(), text, sizeof text) == nullptr)
        return std::string();
    return text;
}

// The link types a frame can be taken apart from.
bool IsKnownLinkType(int linkType)
{
    switch (linkType) {
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case DLT_NULL:
    case DLT_LOOP:
        return true;
    default:
        return false;
    }
}

struct PcapCloser {
    void operator()(pcap_t* pHandle) const { ::pcap_close(pHandle); }
};

// Builds the flows out of the packets of an open capture.
class CFlowCollector {
public:
    explicit CFlowCollector(std::vector<CapturedFlow>& flows) : m_vecFlows(flows) {}

    // False with error set when a limit is passed.
    bool Add(uint64_t timeUs, uint64_t packetNumber, const TcpPacket& packet, std::string& error)
    {
        const bool sourceLow = std::tie(packet.strSource, packet.nSourcePort) <
                               std::tie(packet.strTarget, packet.nTargetPort);
        std::string key(1, static_cast<char>(packet.nFamily));
        const auto appendEnd = [&key](const std::string& address, uint16_t port) {
            key += address;
            key += static_cast<char>(port >> 8);
            key += static_cast<char>(port & 0xFF);
        };
        appendEnd(sourceLow ? packet.strSource : packet.strTarget,
                  sourceLow ? packet.nSourcePort : packet.nTargetPort);
        appendEnd(sourceLow ? packet.strTarget : packet.strSource,
                  sourceLow ? packet.nTargetPort : packet.nSourcePort);

        const bool connect = (packet.nFlags & (kTcpSyn | kTcpAck)) == kTcpSyn;
        auto found = m_mapFlowOfKey.find(key);
        if (found != m_mapFlowOfKey.end() && connect) {
            // A new connection on the same addresses and ports once the old one ended, or a SYN
            // that is not a retransmission of the one seen: the old flow is over.
            const CapturedFlow& old = m_vecFlows[found->second];
            const CapturedDirection& side = IsFromA(found->second, packet) ? old.fromA : old.fromB;
            const bool ended = old.fromA.bFin || old.fromA.bReset || old.fromB.bFin || old.fromB.bReset;
            if (ended || (side.bSyn && side.nSynSeq != packet.nSeq))
                found = m_mapFlowOfKey.end();
        }
        if (found == m_mapFlowOfKey.end()) {
            if (m_vecFlows.size() >= kMaxCaptureFlows) {
                error = "holds more than " + std::to_string(kMaxCaptureFlows) + " TCP flows";
                return false;
            }
            CapturedFlow flow;
            flow.a = {AddressText(packet.nFamily, packet.strSource), packet.nSourcePort};
            flow.b = {AddressText(packet.nFamily, packet.strTarget), packet.nTargetPort};
            flow.nFirstTimeUs = timeUs;
            m_vecFlows.push_back(std::move(flow));
            found = m_mapFlowOfKey.insert_or_assign(key, m_vecFlows.size() - 1).first;
            m_vecSourceOfA.push_back(packet.strSource);
        }
        CapturedFlow& flow = m_vecFlows[found->second];
        CapturedDirection& direction = IsFromA(found->second, packet) ? flow.fromA : flow.fromB;
        if ((packet.nFlags & kTcpSyn) != 0 && !direction.bSyn) {
            direction.bSyn = true;
            direction.bSynAck = (packet.nFlags & kTcpAck) != 0;
            direction.nSynSeq = packet.nSeq;
        }
        direction.bFin = direction.bFin || (packet.nFlags & kTcpFin) != 0;
        direction.bReset = direction.bReset || (packet.nFlags & kTcpRst) != 0;
        if (packet.nPayload > 0 && (packet.nFlags & kTcpRst) == 0) {
            m_nPayloadBytes += packet.nPayload;
            if (m_nPayloadBytes > kMaxCapturePayloadBytes) {
                error = "holds more than " + std::to_string(kMaxCapturePayloadBytes >> 20) +
                        " MiB of TCP payload";
                return false;
            }
            // A SYN carrying data (TCP Fast Open) has it after the SYN's own sequence number.
            const uint32_t seq = packet.nSeq + ((packet.nFlags & kTcpSyn) != 0 ? 1 : 0);
            direction.vecSegments.push_back(
                {timeUs, seq, std::string(reinterpret_cast<const char*>(packet.pPayload), packet.nPayload),
                 packetNumber});
        }
        return true;
    }

private:
    // True when packet was sent by side A of the flow at index.
    bool IsFromA(size_t index, const TcpPacket& packet) const
    {
        return m_vecSourceOfA[index] == packet.strSource && m_vecFlows[index].a.nPort == packet.nSourcePort;
    }

    std::vector<CapturedFlow>& m_vecFlows;
    std::map<std::string, size_t> m_mapFlowOfKey; // the flow now open on a pair of ends
    std::vector<std::string> m_vecSourceOfA;      // side A's address bytes, per flow
    uint64_t m_nPayloadBytes = 0;
};

// Reads every packet of an open capture into flows.
bool ReadOpenCapture(pcap_t* pHandle, std::vector<CapturedFlow>& flows, ECaptureReadError& kind,
                     std::string& error)
{
    const int linkType = ::pcap_datalink(pHandle);
    if (!IsKnownLinkType(linkType)) {
        const char* name = ::pcap_datalink_val_to_name(linkType);
        kind = ECaptureReadError::Unreadable;
        error = "has link type " + (name != nullptr ? std::string(name) : std::to_string(linkType)) +
                ", which replay does not read (Ethernet, Linux cooked, raw IP and loopback it does)";
        return false;
    }
    CFlowCollector collector(flows);
    uint64_t packets = 0;
    for (;;) {
        pcap_pkthdr* pHeader = nullptr;
        const u_char* pData = nullptr;
        const int result = ::pcap_next_ex(pHandle, &pHeader, &pData);
        if (result == PCAP_ERROR_BREAK)
            return true;
        if (result != 1) {
            kind = ECaptureReadError::CutOff;
            error = "is cut off or damaged after packet " + std::to_string(packets) + " (" +
                    ::pcap_geterr(pHandle) + ")";
            return false;
        }
        ++packets;
        TcpPacket packet;
        if (!ParseFrame(linkType, pData, pHeader->caplen, packet))
            continue;
        const uint64_t timeUs = static_cast<uint64_t>(pHeader->ts.tv_sec) * 1000000u +
                                static_cast<uint64_t>(pHeader->ts.tv_usec);
        if (!collector.Add(timeUs, packets, packet, error)) {
            kind = ECaptureReadError::TooLarge;
            return false;
        }
    }
}

// Reads the capture libpcap opens from file (which it then owns and closes).
bool ReadCaptureStream(FILE* file, std::vector<CapturedFlow>& flows, ECaptureReadError& kind,
                       std::string& error)
{
    flows.clear();
    kind = ECaptureReadError::None;
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap_t, PcapCloser> pHandle(::pcap_fopen_offline(file, errorBuffer));
    if (!pHandle) {
        std::fclose(file);
        const std::string words = errorBuffer;
        // libpcap says "truncated" when the file ends inside its header.
        kind = words.find("truncated") != std::string::npos ? ECaptureReadError::CutOff
                                                               : ECaptureReadError::NotACapture;
        error = kind == ECaptureReadError::CutOff ? "is cut off (" + words + ")"
                                                  : "is not a pcap or pcapng capture (" + words + ")";
        return false;
    }
    if (!ReadOpenCapture(pHandle.get(), flows, kind, error)) {
        flows.clear();
        return false;
    }
    return true;
}

// Which side of a flow was connected to: 1 for B, 0 for A, -1 when the handshake was not
// captured. A pure SYN says who connected; a SYN-ACK who answered.
int ServerSideOf(const CapturedFlow& flow)
{
    if ((flow.fromA.bSyn && !flow.fromA.bSynAck) || flow.fromB.bSynAck)
        return 1;
    if ((flow.fromB.bSyn && !flow.fromB.bSynAck) || flow.fromA.bSynAck)
        return 0;
    return -1;
}

// Bytes of the stream, not their count: the position of a segment unwrapped from 32 bits.
using StreamOffset = int64_t;

// Marks the pieces that the capture shows waiting for the other side: bytes of answer came in a
// packet after the piece before and before this one's.
void MarkAnsweredPieces(const CapturedDirection& answers, std::vector<CapturedPiece>& pieces)
{
    std::vector<uint64_t> answerPackets;
    answerPackets.reserve(answers.vecSegments.size());
    for (const CapturedSegment& segment : answers.vecSegments)
        answerPackets.push_back(segment.nPacket);
    std::sort(answerPackets.begin(), answerPackets.end());
    uint64_t previous = 0;
    for (CapturedPiece& piece : pieces) {
        const auto after = std::upper_bound(answerPackets.begin(), answerPackets.end(), previous);
        piece.bAfterAnswer = after != answerPackets.end() && *after < piece.nPacket;
        previous = std::max(previous, piece.nPacket);
    }
}

} // namespace

bool ReadCaptureFile(const std::string& path, std::vector<CapturedFlow>& flows,
                     ECaptureReadError& kind, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        kind = ECaptureReadError::Unreadable;
        error = "cannot be read (" + std::string(std::strerror(errno)) + ")";
        flows.clear();
        return false;
    }
    struct stat info {};
    if (::fstat(::fileno(file), &info) == 0 && (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && info.st_size == 0))) {
        std::fclose(file);
        flows.clear();
        kind = S_ISDIR(info.st_mode) ? ECaptureReadError::Unreadable : ECaptureReadError::NotACapture;
        error = S_ISDIR(info.st_mode) ? "is a folder, not a capture file" : "is empty, not a capture";
        return false;
    }
    return ReadCaptureStream(file, flows, kind, error);
}

bool ReadCaptureBytes(const void* data, size_t size, std::vector<CapturedFlow>& flows,
                      ECaptureReadError& kind, std::string& error)
{
    if (size == 0) {
        flows.clear();
        kind = ECaptureReadError::NotACapture;
        error = "is empty, not a capture";
        return false;
    }
    FILE* file = ::fmemopen(const_cast<void*>(data), size, "rb");
    if (file == nullptr) {
        flows.clear();
        kind = ECaptureReadError::Unreadable;
        error = "cannot be read (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    return ReadCaptureStream(file, flows, kind, error);
}

uint16_t ServerPortOf(const CapturedFlow& flow)
{
    const int side = ServerSideOf(flow);
    if (side < 0)
        return std::min(flow.a.nPort, flow.b.nPort);
    return side == 1 ? flow.b.nPort : flow.a.nPort;
}

std::vector<CapturedPiece> ReassembleDirection(const CapturedDirection& direction,
                                               uint64_t& missingBytes)
{
    missingBytes = 0;
    std::vector<CapturedPiece> pieces;
    const std::vector<CapturedSegment>& segments = direction.vecSegments;
    if (segments.empty())
        return pieces;
    // Each segment's place on the stream, unwrapped step by step from the one before it, so a
    // stream longer than 4 GiB or one whose numbers wrap keeps its order.
    const uint32_t reference = direction.bSyn ? direction.nSynSeq + 1 : segments.front().nSeq;
    std::vector<StreamOffset> offsets(segments.size());
    uint32_t previousSeq = reference;
    StreamOffset previous = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        previous += static_cast<int32_t>(segments[i].nSeq - previousSeq);
        previousSeq = segments[i].nSeq;
        offsets[i] = previous;
    }
    std::vector<size_t> order(segments.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // In sequence order; of two copies at one place, the first captured.
    std::stable_sort(order.begin(), order.end(),
                     [&offsets](size_t x, size_t y) { return offsets[x] < offsets[y]; });
    StreamOffset next = direction.bSyn ? 0 : offsets[order.front()];
    for (const size_t i : order) {
        const StreamOffset start = offsets[i];
        const StreamOffset end = start + static_cast<StreamOffset>(segments[i].strBytes.size());
        if (end <= next)
            continue; // all of it came before: a retransmission or a duplicate
        if (start > next) {
            missingBytes += static_cast<uint64_t>(start - next);
            next = start;
        }
        pieces.push_back({segments[i].nTimeUs, segments[i].strBytes.substr(static_cast<size_t>(next - start)),
                          segments[i].nPacket, false});
        next = end;
    }
    return pieces;
}

std::vector<ClientFlow> ClientFlowsToPort(const std::vector<CapturedFlow>& flows, uint16_t serverPort)
{
    std::vector<ClientFlow> result;
    for (const CapturedFlow& flow : flows) {
        // The server is the side that was connected to; without a handshake, the side at the port.
        const int side = ServerSideOf(flow);
        bool serverIsB = false;
        if (side >= 0) {
            serverIsB = side == 1;
            if ((serverIsB ? flow.b.nPort : flow.a.nPort) != serverPort)
                continue;
        } else if (flow.b.nPort == serverPort || flow.a.nPort == serverPort) {
            serverIsB = flow.b.nPort == serverPort;
        } else {
            continue;
        }
        const CapturedDirection& fromClient = serverIsB ? flow.fromA : flow.fromB;
        ClientFlow client;
        client.client = serverIsB ? flow.a : flow.b;
        client.server = serverIsB ? flow.b : flow.a;
        client.nStartTimeUs = flow.nFirstTimeUs;
        client.bStartMissing = !fromClient.bSyn;
        client.bClientFin = fromClient.bFin && !fromClient.bReset;
        client.vecPieces = ReassembleDirection(fromClient, client.nMissingBytes);
        MarkAnsweredPieces(serverIsB ? flow.fromB : flow.fromA, client.vecPieces);
        result.push_back(std::move(client));
    }
    std::stable_sort(result.begin(), result.end(), [](const ClientFlow& x, const ClientFlow& y) {
        return x.nStartTimeUs < y.nStartTimeUs;
    });
    return result;
}
