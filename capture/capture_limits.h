#pragma once
// The limits of the capture floor: what one capture file may hold when read back, how a capture
// batches its writes, and the time-outs of a replay. They are policy, not format (the pcapng
// block layout and the TCP/IP header sizes stay with their writers). Each says why it is what it
// is; the code that enforces it includes this header.

#include <chrono>
#include <cstddef>
#include <cstdint>

// Flows and payload bytes a capture read back may hold at most: a capture past them is refused,
// not read in part, so a huge or hostile file cannot fill the memory.
constexpr size_t kMaxCaptureFlows = 100000;
constexpr uint64_t kMaxCapturePayloadBytes = uint64_t{256} << 20;

// IPv6 extension headers followed at most before a packet is given up on.
constexpr int kMaxIpv6ExtensionHeaders = 8;

// VLAN tags followed at most in one Ethernet frame.
constexpr int kMaxVlanTags = 2;

// The file size a capture stops at unless told otherwise: 1 GiB.
constexpr uint64_t kDefaultCaptureLimitBytes = uint64_t{1} << 30;

// Bytes a capture gathers for one write when packets come quickly; it writes sooner when they do
// not (see CCaptureSession), and what a connection read waits for its own answer at most
// kPcapngFlushInterval.
constexpr size_t kPcapngBufferBytes = 64 * 1024;
constexpr std::chrono::milliseconds kPcapngFlushInterval{1000};

// Read bytes a flow holds back at most before they are written anyway.
constexpr size_t kMaxCaptureHeldBytes = 256 * 1024;

// Room made at once for a flow's held packets: a short alarm exchange fits without regrowing.
constexpr size_t kCaptureHeldReserveBytes = 2048;

// How long the writer lets packets gather after the first of a quiet spell before it writes them
// (unless a full batch comes sooner): a kill loses at most about this, and a busy run still writes
// in batches rather than once per packet.
constexpr std::chrono::milliseconds kCaptureWriterGatherTime{2};

// Blocks gathered but not yet written at most; past it a connection waits for the writer (a disk
// slower than the packets), so memory stays bounded and nothing is dropped.
constexpr size_t kMaxCaptureGatheredBytes = 1024 * 1024;

// How long the VMS may stay silent after a flow's last bytes before the connection is closed, and
// how long bytes that waited for an answer in the capture wait for one.
constexpr int kReplayAnswerWaitMs = 2000;

// The longest a flow waits for the VMS's answers after its last bytes, however they trickle in.
constexpr int kReplayMaxAnswerMs = 30000;

// Time allowed to send one captured piece.
constexpr int kReplaySendTimeoutMs = 5000;

// Bytes shown of one piece in a log line; the rest is counted, not shown.
constexpr size_t kReplayMaxShownBytes = 4096;

// Connections open at once at most with ReplaySettings::bAtOnce (one thread each).
constexpr size_t kReplayMaxAtOnce = 256;

// Bytes taken from the socket in one read while waiting for answers.
constexpr size_t kReplayReadBytes = 16 * 1024;
