// The capture reader of replay: any bytes read as a pcap or pcapng file through libpcap, then
// every flow reassembled for each port it could be replayed from, and shown as log lines are.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/capture_replay.h"
#include "fuzz/fuzz_input.h"

namespace {

size_t SegmentBytes(const CapturedDirection& direction)
{
    size_t total = 0;
    for (const CapturedSegment& segment : direction.vecSegments)
        total += segment.strBytes.size();
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<CapturedFlow> flows;
    ECaptureReadError kind = ECaptureReadError::None;
    std::string error;
    if (!ReadCaptureBytes(data, size, flows, kind, error)) {
        // A refusal says why and leaves nothing half read.
        FUZZ_CHECK(kind != ECaptureReadError::None && !error.empty() && flows.empty());
        return 0;
    }
    FUZZ_CHECK(flows.size() <= kMaxCaptureFlows);
    size_t captured = 0;
    std::set<uint16_t> ports;
    for (const CapturedFlow& flow : flows) {
        captured += SegmentBytes(flow.fromA) + SegmentBytes(flow.fromB);
        ports.insert(ServerPortOf(flow));
        ports.insert(flow.a.nPort);
    }
    for (const uint16_t port : ports) {
        for (const ClientFlow& client : ClientFlowsToPort(flows, port)) {
            // Reassembly never makes bytes up: each captured byte is taken once at most.
            size_t replayed = 0;
            for (const CapturedPiece& piece : client.vecPieces) {
                FUZZ_CHECK(!piece.strBytes.empty());
                replayed += piece.strBytes.size();
                for (const std::string& line : ShowReplayBytes(piece.strBytes))
                    FUZZ_CHECK(line.size() <= 3 * kReplayMaxShownBytes + 32);
            }
            FUZZ_CHECK(replayed <= captured);
        }
    }
    return 0;
}
