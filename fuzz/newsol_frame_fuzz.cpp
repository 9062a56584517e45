// The NewSol frame reader: a received frame is kept as the server's worker keeps it (header,
// then at most kNewSolMaxBodyRead bytes of body and end marker) and dumped and described.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/hex_text.h"
#include "emulators/newsol_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kNewSolHeaderBytes)
        return 0;
    NewSolFrame frame;
    std::memcpy(frame.vecHeader.data(), data, kNewSolHeaderBytes);
    // As the worker reads it: what the header announces plus the end marker, cut at the bound;
    // here also cut at what the input holds.
    const size_t announced = size_t{NewSolBodyLength(frame.vecHeader.data())} + 1;
    const size_t kept = std::min({announced, frame.vecBody.size(), size - kNewSolHeaderBytes});
    std::memcpy(frame.vecBody.data(), data + kNewSolHeaderBytes, kept);
    frame.nBodyBytes = kept;

    const std::string dump = DumpNewSolFrame(frame);
    // "XX " per byte, at most kNewSolMaxDumpBytes bytes.
    if (dump.size() % 3 != 0 || dump.size() / 3 > kNewSolMaxDumpBytes)
        __builtin_trap();
    int32_t camera = 0;
    ReadNewSolCameraId(frame, camera);
    DescribeNewSolFrame(frame);
    if (HexEncode(data, size, EHexCase::Upper, ' ', true).size() != 3 * size)
        __builtin_trap();
    return 0;
}
