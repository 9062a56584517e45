// Reading TCP flows back out of captures: every link type, IPv4 and IPv6, reassembly in sequence
// order, flows without their start, and files that are not whole captures.

#include <gtest/gtest.h>

#include <pcap/pcap.h>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "support/temp_dir.h"
#include "support/test_pcap.h"

namespace {

// Scripts small TCP conversations, writes them as capture files and checks what the reader makes
// of them. CTestTcpFlow yields packets, MergePackets combines several flows, and ReadBack writes
// the file and returns CapturedFlow objects. ClientFlowsToPort then turns these into the client's
// side for a given server port, with its bytes in reassembled pieces. ReassembleDirection and
// ReadCaptureBytes are also called directly, for segment orders and damaged files that are easier
// to state by hand.
constexpr uint64_t kT0 = 1700000000000000; // a moment in 2023, in microseconds

// Drops the borders between pieces, so a test can compare the byte stream without depending on how
// it was cut up. Tests that care about the cuts look at vecPieces itself.
std::string Joined(const std::vector<CapturedPiece>& pieces)
{
    std::string bytes;
    for (const CapturedPiece& piece : pieces)
        bytes += piece.strBytes;
    return bytes;
}

// Reads a capture written with WriteTestPcap; fails the test when it cannot be read.
std::vector<CapturedFlow> ReadBack(const CTempDir& dir, const std::vector<TestPacket>& packets,
                                   int linkType = DLT_EN10MB, bool ipv6 = false)
{
    // The name is the same on each call, so a further call with the same folder replaces the file.
    // The flows already returned are not affected, being held in memory.
    const std::string path = dir.File("flows.pcap");
    // These are EXPECT checks because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(WriteTestPcap(path, packets, linkType, ipv6));
    std::vector<CapturedFlow> flows;
    ECaptureReadError kind = ECaptureReadError::None;
    std::string error;
    EXPECT_TRUE(ReadCaptureFile(path, flows, kind, error)) << error;
    return flows;
}

TEST(CaptureReader, EveryLinkTypeAndBothIpVersionsGiveTheSameFlow)
{
    CTempDir dir;
    // The second argument of Client and Server is the offset from that side's first data byte.
    // "hello " has six bytes, so "world" starts at 6, and the FIN follows its five bytes at 11.
    const std::vector<TestPacket> packets = CTestTcpFlow(40001, 5000)
                                                .Handshake(kT0)
                                                .Client(kT0 + 10, 0, "hello ")
                                                .Server(kT0 + 20, 0, "OK")
                                                .Client(kT0 + 30, 6, "world")
                                                .ClientFin(kT0 + 40, 11)
                                                .Packets();
    struct Case {
        const char* pName;
        int nLinkType;
        bool bIpv6;
        const char* pClientAddress;
    };
    const Case cases[] = {
        {"Ethernet", DLT_EN10MB, false, "10.0.0.1"},   {"Ethernet IPv6", DLT_EN10MB, true, "fd00::1"},
        {"raw IP", DLT_RAW, false, "10.0.0.1"},        {"raw IPv6", DLT_RAW, true, "fd00::1"},
        {"Linux cooked", DLT_LINUX_SLL, false, "10.0.0.1"},
        {"Linux cooked v2", DLT_LINUX_SLL2, true, "fd00::1"},
        {"BSD loopback", DLT_NULL, false, "10.0.0.1"}, {"OpenBSD loopback", DLT_LOOP, true, "fd00::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // The packets are the same in each case and only their framing and addresses change, so a
        // difference in the result comes from the link layer or the IP version.
        const std::vector<CapturedFlow> flows = ReadBack(dir, packets, c.nLinkType, c.bIpv6);
        ASSERT_EQ(flows.size(), 1u);
        EXPECT_EQ(ServerPortOf(flows[0]), 5000);
        const std::vector<ClientFlow> clients = ClientFlowsToPort(flows, 5000);
        ASSERT_EQ(clients.size(), 1u);
        EXPECT_EQ(clients[0].client.strAddress, c.pClientAddress);
        EXPECT_EQ(clients[0].client.nPort, 40001);
        EXPECT_EQ(Joined(clients[0].vecPieces), "hello world");
        EXPECT_FALSE(clients[0].bStartMissing);
        EXPECT_TRUE(clients[0].bClientFin);
        // The flow starts with its SYN at kT0, not with the first data ten microseconds later.
        EXPECT_EQ(clients[0].nStartTimeUs, kT0);
        ASSERT_EQ(clients[0].vecPieces.size(), 2u);
        EXPECT_EQ(clients[0].vecPieces[1].nTimeUs, kT0 + 30);
        // "world" waited for the server's "OK"; "hello " waited for nothing.
        EXPECT_FALSE(clients[0].vecPieces[0].bAfterAnswer);
        EXPECT_TRUE(clients[0].vecPieces[1].bAfterAnswer);
    }
}

TEST(CaptureReader, ReassemblyTakesEachByteOnceInSequenceOrder)
{
    struct Case {
        const char* pName;
        uint32_t nIsn;
        bool bHandshake;
        std::vector<std::pair<uint32_t, std::string>> vecSegments; // offset, bytes, in capture order
        std::string strExpected;
        uint64_t nMissing;
    };
    // Worked cases: in "a gap", AB fills offsets 0 and 1 and FG starts at 5, so 2, 3 and 4 are
    // missing. In "numbers wrap", A has number 0xFFFFFFFB, F has 0 and GHIJ starts at 1. In "no
    // handshake, wrapping", ABC starts at 0xFFFFFFFF and DEF at 2, so the start must be found by
    // distance around the wrap; the smallest number would put DEF first.
    const Case cases[] = {
        {"in order", 1000, true, {{0, "ABC"}, {3, "DEF"}}, "ABCDEF", 0},
        {"out of order", 1000, true, {{3, "DEF"}, {0, "ABC"}, {6, "G"}}, "ABCDEFG", 0},
        {"retransmitted", 1000, true, {{0, "ABC"}, {0, "ABC"}, {3, "DEF"}, {3, "DEF"}}, "ABCDEF", 0},
        {"overlapping", 1000, true, {{0, "ABCD"}, {2, "CDEF"}, {1, "BC"}}, "ABCDEF", 0},
        {"a gap", 1000, true, {{0, "AB"}, {5, "FG"}}, "ABFG", 3},
        {"numbers wrap", 0xFFFFFFFA, true, {{0, "ABCDEF"}, {6, "GHIJ"}, {10, "K"}}, "ABCDEFGHIJK", 0},
        {"no handshake", 77, false, {{20, "DEF"}, {17, "ABC"}, {23, "G"}}, "ABCDEFG", 0},
        {"no handshake, wrapping", 0xFFFFFFF0, false, {{17, "DEF"}, {14, "ABC"}}, "ABCDEF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CapturedDirection direction;
        direction.bSyn = c.bHandshake;
        direction.nSynSeq = c.nIsn;
        uint64_t time = kT0;
        // The SYN uses up one sequence number, so the byte at offset 0 has nIsn + 1, and the
        // unsigned 32-bit sum wraps as TCP's numbers do. Times rise by one per segment, which
        // makes the listed order the capture order.
        for (const auto& [offset, bytes] : c.vecSegments)
            direction.vecSegments.push_back({time++, c.nIsn + 1 + offset, bytes});
        // Starts at a value that none of the cases expects, so a zero afterwards must have been
        // written by the call.
        uint64_t missing = 99;
        EXPECT_EQ(Joined(ReassembleDirection(direction, missing)), c.strExpected);
        EXPECT_EQ(missing, c.nMissing);
    }
}

TEST(CaptureReader, AFlowWithoutItsStartIsReplayedFromItsFirstByteAndPortsSortItsSides)
{
    CTempDir dir;
    // The capture began mid-flow: no handshake, the server's answer seen first.
    const std::vector<TestPacket> packets = MergePackets({
        CTestTcpFlow(51000, 7000, 9000, 3000).Server(kT0, 40, "answer").Client(kT0 + 5, 30, "rest").Packets(),
        CTestTcpFlow(51001, 7000).Handshake(kT0 + 10).Client(kT0 + 11, 0, "whole").Packets(),
    });
    // The flows are expected in the order of their first packets, so flows[0] is the one without a
    // handshake.
    const std::vector<CapturedFlow> flows = ReadBack(dir, packets);
    ASSERT_EQ(flows.size(), 2u);
    // The side at the lower port serves; the side at the port asked for serves.
    EXPECT_EQ(ServerPortOf(flows[0]), 7000);
    const std::vector<ClientFlow> clients = ClientFlowsToPort(flows, 7000);
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_TRUE(clients[0].bStartMissing);
    EXPECT_EQ(clients[0].client.nPort, 51000);
    // The client's first captured byte is at offset 30. The bytes before it are reported through
    // bStartMissing, and the stream simply begins with "rest".
    EXPECT_EQ(Joined(clients[0].vecPieces), "rest");
    EXPECT_FALSE(clients[1].bStartMissing);
    EXPECT_EQ(Joined(clients[1].vecPieces), "whole");
    // Asked for the other side's port, the flow without a handshake is taken the other way round;
    // the one whose handshake shows who connected is not.
    const std::vector<ClientFlow> reversed = ClientFlowsToPort(flows, 51000);
    // With 51000 as the serving port, port 7000 becomes the client, so its "answer" is now the
    // client's data.
    ASSERT_EQ(reversed.size(), 1u);
    EXPECT_EQ(Joined(reversed[0].vecPieces), "answer");
    EXPECT_TRUE(ClientFlowsToPort(flows, 51001).empty());
}

TEST(CaptureReader, ANewConnectionOnTheSamePortsIsANewFlow)
{
    CTempDir dir;
    // Both connections use ports 40000 and 80, and only the new handshake tells them apart.
    // Treated as one flow, "second" would be lost or joined to "first" across a large jump in
    // sequence numbers.
    const std::vector<TestPacket> packets = MergePackets({
        CTestTcpFlow(40000, 80, 100).Handshake(kT0).Client(kT0 + 1, 0, "first").ClientFin(kT0 + 2, 5).Packets(),
        CTestTcpFlow(40000, 80, 900000).Handshake(kT0 + 10).Client(kT0 + 11, 0, "second").Packets(),
    });
    const std::vector<ClientFlow> clients = ClientFlowsToPort(ReadBack(dir, packets), 80);
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(Joined(clients[0].vecPieces), "first");
    EXPECT_EQ(Joined(clients[1].vecPieces), "second");
}

TEST(CaptureReader, WhatIsNotAWholeCaptureIsRefusedWithWhatIsWrong)
{
    CTempDir dir;
    const std::string good = dir.File("good.pcap");
    // The handshake gives three packets and the 300 bytes a fourth. Cutting 100 bytes off the end
    // therefore lands inside the fourth packet's data, which is why the message below speaks of
    // packet 3.
    ASSERT_TRUE(WriteTestPcap(good, CTestTcpFlow(40000, 80).Handshake(kT0).Client(kT0, 0, std::string(300, 'x')).Packets()));
    std::string whole;
    ASSERT_TRUE(ReadTestFile(good, whole));
    struct Case {
        const char* pName;
        std::string strBytes;
        ECaptureReadError eKind;
        const char* pWords;
    };
    // Ten bytes hold the four-byte magic number but not the whole 24-byte pcap header. The file is
    // thus recognised as a capture and reported as cut off, unlike the text, which has no such
    // number.
    const Case cases[] = {
        {"empty", "", ECaptureReadError::NotACapture, "not a"},
        {"text", "hello, this is no capture\n", ECaptureReadError::NotACapture, "not a pcap or pcapng capture"},
        {"header cut", whole.substr(0, 10), ECaptureReadError::CutOff, "cut off"},
        {"last packet cut", whole.substr(0, whole.size() - 100), ECaptureReadError::CutOff,
         "cut off or damaged after packet 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::vector<CapturedFlow> flows;
        ECaptureReadError kind = ECaptureReadError::None;
        std::string error;
        EXPECT_FALSE(ReadCaptureBytes(c.strBytes.data(), c.strBytes.size(), flows, kind, error));
        EXPECT_EQ(kind, c.eKind);
        EXPECT_NE(error.find(c.pWords), std::string::npos) << error;
        // Even the three whole packets before the cut are not handed out: a refused capture yields
        // no flows.
        EXPECT_TRUE(flows.empty());
    }
    std::vector<CapturedFlow> flows;
    ECaptureReadError kind = ECaptureReadError::None;
    std::string error;
    EXPECT_FALSE(ReadCaptureFile(dir.File("missing.pcap"), flows, kind, error));
    EXPECT_EQ(kind, ECaptureReadError::Unreadable);
    EXPECT_EQ(error, "cannot be read (No such file or directory)");
    // The uncut bytes are accepted, so the refusals above come from the cuts and not from the file
    // as written. It also shows that the same variables can be used again after a failed read.
    EXPECT_TRUE(ReadCaptureBytes(whole.data(), whole.size(), flows, kind, error)) << error;
}

} // namespace
