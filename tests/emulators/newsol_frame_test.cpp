// The NewSol frame helpers, fed from memory.

#include <gtest/gtest.h>

#include <cstring>

#include "config/hex_text.h"
#include "emulators/newsol_frame.h"

namespace {

// Builds a frame as if it had been received. The last byte of bodyAndMarker is the end marker,
// which the header's length leaves out but nBodyBytes counts: 18 bytes give a length of 17.
NewSolFrame MakeFrame(uint8_t type, const std::vector<uint8_t>& bodyAndMarker)
{
    NewSolFrame frame;
    const uint16_t length = static_cast<uint16_t>(bodyAndMarker.empty() ? 0 : bodyAndMarker.size() - 1);
    frame.vecHeader = {0x7E, 0xF4, 0xF2, type, static_cast<uint8_t>(length >> 8),
                    static_cast<uint8_t>(length)};
    // Cut to the room in vecBody, while the header keeps the full length, so an oversized frame
    // can be made. An empty input skips the copy, as its data pointer may be null.
    frame.nBodyBytes = std::min(bodyAndMarker.size(), frame.vecBody.size());
    if (frame.nBodyBytes > 0)
        std::memcpy(frame.vecBody.data(), bodyAndMarker.data(), frame.nBodyBytes);
    return frame;
}

// Body and end marker of a talk / broadcast-end frame with the given camera.
std::vector<uint8_t> BodyWithCamera(uint32_t camera)
{
    // The cast keeps the bit pattern, so 0xFFFFFFFE goes in as camera -2. The event frame's body
    // is reused here and only its header is cut off, which leaves 17 body bytes and the marker.
    const auto event = BuildNewSolEventFrame(static_cast<int32_t>(camera));
    return std::vector<uint8_t>(event.begin() + kNewSolHeaderBytes, event.end());
}

} // namespace

TEST(NewSolFrame, EventFrameForCameraSevenIsTheKnownBytes)
{
    // 24 bytes: a header of 6, a body of 0x0011 = 17 that ends with the camera, and the end
    // marker.
    const auto frame = BuildNewSolEventFrame(7);
    const std::vector<uint8_t> expected = {0x7E, 0xF4, 0xF2, 0xE7, 0x00, 0x11, 0x06, 0x61,
                                           0x64, 0x6D, 0x69, 0x6E, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x7E};
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.end()), expected);
    EXPECT_EQ(HexEncode(frame.data(), frame.size(), EHexCase::Upper, ' ', true),
              "7E F4 F2 E7 00 11 06 61 64 6D 69 6E 00 00 00 00 00 00 00 00 00 00 07 7E ");
}

TEST(NewSolFrame, CameraIdTakesTheFullSignedRange)
{
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit in an int
    // before the minus sign is applied.
    struct Case {
        const char* pName;
        int32_t nCamera;
        uint8_t vecBytes[4];
    } const cases[] = {
        {"zero", 0, {0, 0, 0, 0}},
        {"above 16 bits", 65537, {0x00, 0x01, 0x00, 0x01}},
        {"largest", 2147483647, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"minus one", -1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"smallest", -2147483647 - 1, {0x80, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const auto frame = BuildNewSolEventFrame(c.nCamera);
        // The camera fills bytes 19 to 22, highest byte first: 65537 is 0x00010001 and gives 00 01
        // 00 01. The marker follows at 23.
        EXPECT_EQ(0, std::memcmp(frame.data() + 19, c.vecBytes, 4));
        EXPECT_EQ(frame[23], 0x7E);
        // Read back through the receive path's parser.
        NewSolFrame received = MakeFrame(kNewSolTypeTalkConnect,
                                          std::vector<uint8_t>(frame.begin() + 6, frame.end()));
        int32_t camera = 0;
        // The result is asserted before the value is compared, since camera starts at 0 and the
        // case "zero" would match even if nothing had been read.
        ASSERT_TRUE(ReadNewSolCameraId(received, camera));
        EXPECT_EQ(camera, c.nCamera);
    }
}

TEST(NewSolFrame, DescribesEachType)
{
    // Unknown types are printed in decimal, so 0x42 reads 66 and 0xE7 reads 231. The camera ends
    // at body byte 17, so 16 bytes are one too few. The byte counts in the messages include the
    // marker: four body bytes are reported as 5.
    struct Case {
        const char* pName;
        NewSolFrame frame;
        const char* pLine;
    } const cases[] = {
        {"talk connect", MakeFrame(0xE9, BodyWithCamera(5)), "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[5]"},
        {"broadcast end", MakeFrame(0xE4, BodyWithCamera(12)),
         "  - NEWSOL_MSGTYPE_INDIVIDUAL_BROADCASTING_END: Camera ID[12]"},
        {"camera printed signed", MakeFrame(0xE9, BodyWithCamera(0xFFFFFFFEu)),
         "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[-2]"},
        {"unknown type", MakeFrame(0x42, BodyWithCamera(5)), "  - Unknown Type = 66"},
        {"type 0", MakeFrame(0x00, {}), "  - Unknown Type = 0"},
        {"type 255", MakeFrame(0xFF, {0x7E}), "  - Unknown Type = 255"},
        {"event type is unknown on receipt", MakeFrame(0xE7, BodyWithCamera(5)), "  - Unknown Type = 231"},
        {"talk connect, 4-byte body", MakeFrame(0xE9, {1, 2, 3, 4, 0x7E}),
         "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[?] (body too short for a camera ID: 5 bytes)"},
        {"broadcast end, empty body", MakeFrame(0xE4, {0x7E}),
         "  - NEWSOL_MSGTYPE_INDIVIDUAL_BROADCASTING_END: Camera ID[?] (body too short for a camera ID: 1 bytes)"},
        {"talk connect, one byte short", MakeFrame(0xE9, std::vector<uint8_t>(16, 0)),
         "  - NEWSOL_MSGTYPE_TALK_CONNECT : Camera ID[?] (body too short for a camera ID: 16 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(DescribeNewSolFrame(c.frame), c.pLine);
    }
}

TEST(NewSolFrame, DumpStopsAt128Bytes)
{
    // 24 bytes in all, below the limit, so the dump shows the whole frame with its marker.
    const NewSolFrame small = MakeFrame(0xE9, BodyWithCamera(5));
    EXPECT_EQ(DumpNewSolFrame(small),
              "7E F4 F2 E9 00 11 06 61 64 6D 69 6E 00 00 00 00 00 00 00 00 00 00 05 7E ");

    // 300 bytes count as a body of 299 and a marker, and 299 is 0x012B, the 01 2B at the end of
    // the dumped header.
    const NewSolFrame large = MakeFrame(0xE9, std::vector<uint8_t>(300, 0xAB));
    const std::string dump = DumpNewSolFrame(large);
    // Each byte takes two digits and a space, the last one too, so 128 bytes make 384 characters.
    EXPECT_EQ(dump.size(), kNewSolMaxDumpBytes * 3);
    EXPECT_EQ(dump.substr(0, 18), "7E F4 F2 E9 01 2B ");
    // The stored body stops at the read limit although the header announces 299 bytes.
    EXPECT_EQ(large.nBodyBytes, kNewSolMaxBodyRead);
}

TEST(NewSolFrame, BodyLengthIsBigEndian)
{
    // Two different bytes show the order: 0x1234 is 4660, while the swapped 0x3412 would be 13330.
    const uint8_t header[kNewSolHeaderBytes] = {0x7E, 0xF4, 0xF2, 0xE9, 0x12, 0x34};
    EXPECT_EQ(NewSolBodyLength(header), 0x1234);
    // The top of the range: both bytes must be taken as unsigned, or 0xFF 0xFF would come out as
    // -1.
    const uint8_t largest[kNewSolHeaderBytes] = {0x7E, 0xF4, 0xF2, 0xE9, 0xFF, 0xFF};
    EXPECT_EQ(NewSolBodyLength(largest), 65535);
}
