#pragma once
// Reading TCP flows back out of a capture file (pcap or pcapng, read through libpcap): ours, or
// one taken with tcpdump or Wireshark in the field. Each flow's bytes come out in sequence
// order, retransmitted and duplicated bytes dropped, with the time each piece was first seen, so
// an exchange can be played again at its own pace.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_limits.h"

// One end of a flow: the address as text ("10.0.0.5" or an IPv6 text) and the port.
struct CaptureEndpoint {
    std::string strAddress;
    uint16_t nPort = 0;
};

// One piece of a direction's bytes, in the order they go on the stream.
struct CapturedPiece {
    uint64_t nTimeUs = 0; // when the capture first saw these bytes (microseconds since 1970)
    std::string strBytes;
    uint64_t nPacket = 0; // the number of the packet that carried them, from 1 in the file
    // The other side sent bytes after the piece before (or the flow's start) and before this
    // one: in the capture these bytes waited for an answer.
    bool bAfterAnswer = false;
};

// One TCP segment as read, before reassembly.
struct CapturedSegment {
    uint64_t nTimeUs = 0;
    uint32_t nSeq = 0;
    std::string strBytes;
    uint64_t nPacket = 0; // its number in the file, from 1
};

// What one direction of a flow carried.
struct CapturedDirection {
    bool bSyn = false;          // its SYN was captured (the stream's start is known)
    bool bSynAck = false;       // that SYN also carried ACK: this side answered the connect
    uint32_t nSynSeq = 0;
    bool bFin = false;          // it ended with a FIN
    bool bReset = false;        // it sent a reset
    std::vector<CapturedSegment> vecSegments; // payload segments as captured
};

// One TCP connection as the capture holds it. Side A is the source of the first packet seen.
struct CapturedFlow {
    CaptureEndpoint a;
    CaptureEndpoint b;
    uint64_t nFirstTimeUs = 0; // the flow's first packet
    CapturedDirection fromA;
    CapturedDirection fromB;
};

// A flow with its sides told apart: the client (the side that connected, or failing a captured
// handshake, the side that is not at the server port) and its bytes reassembled.
struct ClientFlow {
    CaptureEndpoint client;
    CaptureEndpoint server;
    uint64_t nStartTimeUs = 0;
    bool bStartMissing = false;   // no SYN of the client: replayed from the first captured byte
    uint64_t nMissingBytes = 0;   // sequence gaps the capture did not see (lost or cut by snaplen)
    bool bClientFin = false;      // the client ended with a FIN (rather than a reset or nothing)
    std::vector<CapturedPiece> vecPieces; // the client's bytes in stream order
};

// How reading a capture went wrong; the text says it in words.
enum class ECaptureReadError { None, NotACapture, CutOff, TooLarge, Unreadable };

// Reads every TCP flow of the capture at path (pcap or pcapng; Ethernet, Linux cooked SLL and
// SLL2, raw IP, loopback/null; IPv4 and IPv6). False with error set (a sentence without the file
// name) when the file is not a capture, is cut off, cannot be read, or passes the limits.
// Any thread.
bool ReadCaptureFile(const std::string& path, std::vector<CapturedFlow>& flows,
                     ECaptureReadError& kind, std::string& error);

// The same over a capture held in memory (for tests and the fuzzer).
bool ReadCaptureBytes(const void* data, size_t size, std::vector<CapturedFlow>& flows,
                      ECaptureReadError& kind, std::string& error);

// The port each flow serves on: the port connected to when the handshake was captured, else the
// side that answered a SYN, else the lower port (clients take high ephemeral ports).
uint16_t ServerPortOf(const CapturedFlow& flow);

// The client side of every flow whose server is at port (serverPort; for a flow without its
// handshake, the side at that port is taken as the server), reassembled, in the order the flows
// started. Pure.
std::vector<ClientFlow> ClientFlowsToPort(const std::vector<CapturedFlow>& flows, uint16_t serverPort);

// One direction's segments in stream order: each byte once (the first copy in sequence order),
// from the byte after the SYN, or without a captured SYN from the lowest sequence number seen.
// missingBytes receives the count of sequence numbers no segment covered. Pure.
std::vector<CapturedPiece> ReassembleDirection(const CapturedDirection& direction,
                                               uint64_t& missingBytes);
