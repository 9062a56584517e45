/*
 * Turns camera IDs into event frames and received frames into a camera ID, a hex dump or a log
 * line. The readers work from NewSolFrame, where nBodyBytes tells how much of the fixed array was
 * really received, and they clamp to it. DescribeNewSolFrame relies on ReadNewSolCameraId to tell
 * a short body from a real ID.
 */
#include "emulators/newsol_frame.h"

#include <algorithm>

#include "config/format.h"
#include "config/hex_text.h"

std::array<uint8_t, kNewSolEventFrameBytes> BuildNewSolEventFrame(int32_t camera)
{
    // Unsigned, so the shifts below work on plain bits: camera 258 goes out as 00 00 01 02 and -2
    // as FF FF FF FE.
    const uint32_t id = static_cast<uint32_t>(camera);
    return {0x7E, 0xF4, 0xF2, kNewSolTypeEvent, 0x00, 0x11,
            // body: fixed byte, "admin" padded with NULs to 12 bytes, camera ID
            0x06, 'a', 'd', 'm', 'i', 'n', 0, 0, 0, 0, 0, 0, 0,
            static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
            static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
            0x7E};
}

// Reads header[4] and header[5], high byte first: 0x01, 0x02 gives 258. This is the announced
// length, not the number of bytes held.
uint16_t NewSolBodyLength(const uint8_t* header)
{
    return static_cast<uint16_t>((header[4] << 8) | header[5]);
}

std::string DumpNewSolFrame(const NewSolFrame& frame)
{
    // "%02X " for every byte, so a non-empty dump ends with a blank.
    std::string dump = HexEncode(frame.vecHeader.data(), frame.vecHeader.size(), EHexCase::Upper, ' ', true);
    // The smallest of bytes received, array size and room left after the header.
    const size_t bodyBytes = std::min({frame.nBodyBytes, frame.vecBody.size(),
                                       kNewSolMaxDumpBytes - kNewSolHeaderBytes});
    dump += HexEncode(frame.vecBody.data(), bodyBytes, EHexCase::Upper, ' ', true);
    return dump;
}

// On false, camera is left as the caller set it.
bool ReadNewSolCameraId(const NewSolFrame& frame, int32_t& camera)
{
    const size_t held = std::min(frame.nBodyBytes, frame.vecBody.size());
    if (held < kNewSolCameraOffset + kNewSolCameraBytes)
        return false;
    const uint8_t* p = frame.vecBody.data() + kNewSolCameraOffset;
    const uint32_t id = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    camera = static_cast<int32_t>(id);
    return true;
}

std::string DescribeNewSolFrame(const NewSolFrame& frame)
{
    const char* prefix = nullptr;
    switch (frame.Type()) {
    case kNewSolTypeBroadcastingEnd:
        prefix = "  - NEWSOL_MSGTYPE_INDIVIDUAL_BROADCASTING_END: ";
        break;
    case kNewSolTypeTalkConnect:
        prefix = "  - NEWSOL_MSGTYPE_TALK_CONNECT : ";
        break;
    default:
        // Covers kNewSolTypeEvent too, which has no case here: 0xE7 is shown as 231.
        return FormatString("  - Unknown Type = %d", static_cast<int>(frame.Type()));
    }
    int32_t camera = 0;
    if (!ReadNewSolCameraId(frame, camera))
        return FormatString("%sCamera ID[?] (body too short for a camera ID: %d bytes)", prefix,
                            static_cast<int>(std::min(frame.nBodyBytes, frame.vecBody.size())));
    return FormatString("%sCamera ID[%d]", prefix, camera);
}
