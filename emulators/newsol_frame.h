#pragma once
// The NewSol bell's binary frames: building the event frame and reading received frames.
// Pure functions over bytes; callable from any thread.
//
// Frame layout (multi-byte numbers big-endian):
//   0x7E, 0xF4, 0xF2, type (1 byte), body length N (2 bytes, end marker not counted),
//   N body bytes, 0x7E.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "emulators/emulators_limits.h"

// The header: start marker, two fixed bytes, type, body length.
constexpr size_t kNewSolHeaderBytes = 6;
// The event frame is always this long (its body is 17 bytes).
constexpr size_t kNewSolEventFrameBytes = 24;
// Where the camera ID sits in the body of the event frame and of the talk / broadcast-end frames.
constexpr size_t kNewSolCameraOffset = 13;
constexpr size_t kNewSolCameraBytes = 4;

// Message types.
constexpr uint8_t kNewSolTypeEvent = 0xE7;
constexpr uint8_t kNewSolTypeTalkConnect = 0xE9;          // NEWSOL_MSGTYPE_TALK_CONNECT
constexpr uint8_t kNewSolTypeBroadcastingEnd = 0xE4;      // NEWSOL_MSGTYPE_INDIVIDUAL_BROADCASTING_END

// The 24-byte event frame for a camera; the ID goes on the wire as its 32-bit two's complement.
std::array<uint8_t, kNewSolEventFrameBytes> BuildNewSolEventFrame(int32_t camera);

// The body length announced by a header of kNewSolHeaderBytes bytes.
uint16_t NewSolBodyLength(const uint8_t* header);

// A received frame: the header and what was kept of body and end marker.
struct NewSolFrame {
    std::array<uint8_t, kNewSolHeaderBytes> vecHeader{};
    std::array<uint8_t, kNewSolMaxBodyRead> vecBody{};
    size_t nBodyBytes = 0; // bytes of body and end marker held in vecBody (at most kNewSolMaxBodyRead)

    uint8_t Type() const { return vecHeader[3]; }
};

// The log dump of a received frame: header, then body and end marker, at most
// kNewSolMaxDumpBytes bytes in all.
std::string DumpNewSolFrame(const NewSolFrame& frame);

// Reads the camera ID (signed) from body offsets 13 to 16. False when fewer than 17 bytes of
// body and end marker were received, so the ID is not there; nothing past them is read.
bool ReadNewSolCameraId(const NewSolFrame& frame, int32_t& camera);

// The line that tells what a received frame is: the talk-connect or broadcast-end line with
// the camera ID (or a note that the body is too short to hold one), or the unknown-type line.
std::string DescribeNewSolFrame(const NewSolFrame& frame);
