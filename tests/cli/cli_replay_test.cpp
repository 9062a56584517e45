// kestrune-cli replay: captures made by kestrune-cli itself and by a test helper, played again
// against a recording loopback VMS.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/test_pcap.h"

namespace {

// Replays captures through the CLI and compares what a recording loopback server received, and
// when, with what the capture holds. One capture is recorded by the CLI itself; the others are
// built packet by packet with times counted from kT0, so an offset of 1000 is one millisecond.
// Each successful replay follows the same path: start the server, run the CLI to its end, wait
// until the server has seen its connections close, then read the recorded chunks. The built
// captures name server ports such as 6000, while the replay goes to whatever port the test's own
// server got. The last two tests cover a target that refuses the connection and input that is
// refused before anything is sent.
constexpr uint64_t kT0 = 1700000000000000; // microseconds since 1970

// Returns once the process has ended, with its status and both output streams, so a server it
// should reach must be listening before the call.
ProcessResult RunCli(const std::vector<std::string>& args)
{
    return RunProcess(KESTRUNE_CLI_PATH, args);
}

// The text has to lie within a single line; a text that spans a line break is not found.
bool HasLine(const std::string& output, const std::string& text)
{
    for (const std::string& line : SplitLines(output)) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// What follows label on each line that holds it.
std::vector<std::string> LinesAfter(const std::string& output, const std::string& label)
{
    std::vector<std::string> found;
    for (const std::string& line : SplitLines(output)) {
        // Only the first label on a line counts. With the label " SENT: ", the line "x SENT: ab"
        // gives "ab", and a line that ends with the label gives an empty string.
        const size_t at = line.find(label);
        if (at != std::string::npos)
            found.push_back(line.substr(at + label.size()));
    }
    return found;
}

// Measures between the server's reads, not the CLI's sends. The result is cut to whole
// milliseconds and is negative when second came first.
long long MsBetween(const FakeVmsChunk& first, const FakeVmsChunk& second)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(second.tpWhen - first.tpWhen).count();
}

TEST(CliReplay, OwnCaptureIsPlayedAgainByteForByteWithTheAnswersLogged)
{
    CTempDir dir;
    const std::string file = dir.File("idm.pcapng");
    CFakeVms original;
    ASSERT_TRUE(original.Start({{"0020CCTV_CALL OK", "0020CCTV_CALL OK"}, false}));
    // This run makes the input for the rest of the test: what the first server receives is also
    // the reference the replay is held against.
    const ProcessResult sent = RunCli({"send", "idm", "--host", "127.0.0.1", "--port", std::to_string(original.Port()),
                                       "--camera", "12", "--answer-wait", "first", "--capture", file});
    ASSERT_EQ(sent.nExitCode, 0) << sent.strStderr;
    // The connection must be closed before its bytes serve as the reference, or the end of the
    // send could still be on its way.
    ASSERT_TRUE(original.WaitForClosed(1));

    CFakeVms lab;
    ASSERT_TRUE(lab.Start({{"0020CCTV_CALL OK", "0020CCTV_CALL OK"}, false}));
    // The replay records its own connections too; that capture replays the same bytes again.
    const std::string again = dir.File("again.pcapng");
    const ProcessResult replay = RunCli({"replay", file, "--host", "127.0.0.1", "--port", std::to_string(lab.Port()),
                                         "--speed", "0", "--capture", again});
    ASSERT_EQ(replay.nExitCode, 0) << replay.strStdout << replay.strStderr;
    ASSERT_TRUE(lab.WaitForClosed(1));
    ASSERT_EQ(lab.ConnectionCount(), 1);
    EXPECT_EQ(lab.Connections()[0].Received(), original.Connections()[0].Received());
    // The flow's header, the send's SENT lines, the answers (at full speed they may come in one
    // read) and the summary.
    const std::vector<std::string> lines = SplitLines(replay.strStdout);
    // Stops the test here if lines are lacking, since the first and last are read without a
    // further check.
    ASSERT_GE(lines.size(), 4u) << replay.strStdout;
    EXPECT_NE(lines[0].find(" Flow 1 of 1: 127.0.0.1:"), std::string::npos) << lines[0];
    EXPECT_EQ(lines.back(), "flows: 1 replayed, 0 failed");
    // Only the text after the label is compared, as what stands before it may differ from run to
    // run.
    EXPECT_EQ(LinesAfter(replay.strStdout, " SENT: "), LinesAfter(sent.strStdout, " SENT: "));
    std::string answers;
    for (const std::string& answer : LinesAfter(replay.strStdout, " RECV: "))
        answers += answer;
    // The lab answers each read of its own once (at full speed both messages may come in one).
    std::string expected;
    // Builds the answers from the reads that really happened: one merged read expects one answer,
    // two reads expect two. The limit of 2 matches the two scripted replies, so further reads add
    // nothing.
    for (size_t i = 0; i < std::min<size_t>(lab.Connections()[0].vecChunks.size(), 2); ++i)
        expected += "0020CCTV_CALL OK";
    EXPECT_EQ(answers, expected);

    std::vector<CapturedFlow> flows;
    ECaptureReadError kind = ECaptureReadError::None;
    std::string error;
    ASSERT_TRUE(ReadCaptureFile(again, flows, kind, error)) << error;
    // The new capture is narrowed to the lab server's port, and exactly one client flow must
    // remain.
    const std::vector<ClientFlow> clients = ClientFlowsToPort(flows, lab.Port());
    ASSERT_EQ(clients.size(), 1u);
    // The pieces are joined before comparing because their boundaries may shift between runs; only
    // the byte stream has to stay the same.
    std::string replayed;
    for (const CapturedPiece& piece : clients[0].vecPieces)
        replayed += piece.strBytes;
    EXPECT_EQ(replayed, original.Connections()[0].Received());
}

TEST(CliReplay, PausesAreDividedByTheSpeedAndAFlowWithoutItsStartIsStillPlayed)
{
    CTempDir dir;
    // The number after each time is the offset in the client's stream: "first" fills 0 to 4,
    // "second" starts at 5, and the end comes at 11. The other flow has no handshake and starts at
    // offset 30, which is how its missing start shows. Its payload gives its length because it
    // contains a zero byte that would end a plain literal.
    const std::string file = dir.File("paced.pcap");
    // The first flow pauses 800 ms between its two pieces; the second began before the capture.
    ASSERT_TRUE(WriteTestPcap(
        file, MergePackets({CTestTcpFlow(40001, 6000)
                                .Handshake(kT0)
                                .Client(kT0 + 1000, 0, "first")
                                .Client(kT0 + 801000, 5, "second")
                                .ClientFin(kT0 + 802000, 11)
                                .Packets(),
                            CTestTcpFlow(40002, 6000, 70000)
                                .Client(kT0 + 900000, 30, std::string("\x7E\xF4\xF2\x00\x01", 5))
                                .ClientFin(kT0 + 900001, 35)
                                .Packets()})));
    // The captured pause is 801000 - 1000 = 800000 microseconds. Speed 2 halves it to 400 ms,
    // inside 300 to 700; speed 1 keeps 800 ms, inside 700 to 5000. The lower limits catch a pause
    // that was skipped or divided too far.
    struct Case {
        const char* pSpeed;
        long long nMinGapMs;
        long long nMaxGapMs;
    };
    // Wide bands: a loaded machine delays a read, never a pause (each counts from the last send).
    const Case cases[] = {{"2", 300, 700}, {"1", 700, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--speed ") + c.pSpeed);
        CFakeVms lab;
        // This server has no scripted replies. The capture holds no server bytes either, so only
        // the pauses set the pace.
        ASSERT_TRUE(lab.Start({}));
        const ProcessResult replay = RunCli({"replay", file, "--host", "127.0.0.1", "--port",
                                             std::to_string(lab.Port()), "--speed", c.pSpeed});
        ASSERT_EQ(replay.nExitCode, 0) << replay.strStdout << replay.strStderr;
        ASSERT_TRUE(lab.WaitForClosed(2));
        const std::vector<FakeVmsConnection> connections = lab.Connections();
        ASSERT_EQ(connections.size(), 2u);
        // The gap is taken between two reads, so the pieces must have arrived separately. Index 0
        // is the first flow because flows are replayed in turn here.
        ASSERT_EQ(connections[0].vecChunks.size(), 2u);
        EXPECT_EQ(connections[0].vecChunks[0].strBytes, "first");
        EXPECT_EQ(connections[0].vecChunks[1].strBytes, "second");
        const long long gap = MsBetween(connections[0].vecChunks[0], connections[0].vecChunks[1]);
        EXPECT_GE(gap, c.nMinGapMs);
        EXPECT_LT(gap, c.nMaxGapMs);
        EXPECT_EQ(connections[1].Received(), std::string("\x7E\xF4\xF2\x00\x01", 5));
        // The flow prefix belongs to replays that run flows at once; in turn, the lines go without
        // it.
        EXPECT_FALSE(HasLine(replay.strStdout, "[flow"));
        EXPECT_TRUE(HasLine(replay.strStdout, "Warning: the capture misses this flow's start; replaying from its "
                                              "first captured byte"))
            << replay.strStdout;
        // A payload with unprintable bytes is logged as hex, unlike the plain text other flows
        // show.
        EXPECT_TRUE(HasLine(replay.strStdout, "SENT: 7E F4 F2 00 01")) << replay.strStdout;
        EXPECT_EQ(SplitLines(replay.strStdout).back(), "flows: 2 replayed, 0 failed");
    }
}

TEST(CliReplay, BytesThatWaitedForAnAnswerWaitForTheVmsAtAnySpeed)
{
    CTempDir dir;
    const std::string file = dir.File("asked.pcap");
    // The second request went 1 ms after the captured answer; at full speed it still waits.
    ASSERT_TRUE(WriteTestPcap(file, CTestTcpFlow(40001, 6000)
                                        .Handshake(kT0)
                                        .Client(kT0 + 100, 0, "ask1")
                                        .Server(kT0 + 200, 0, "yes")
                                        .Client(kT0 + 1200, 4, "ask2")
                                        .ClientFin(kT0 + 1300, 8)
                                        .Packets()));
    // An nChunks of 0 means that the reads and the logged answers are not checked for that row.
    struct Case {
        const char* pName;
        std::vector<std::string> vecReplies;
        size_t nChunks;
        bool bNoAnswerLine;
    };
    // The scripted reply is "fine" although the capture holds "yes": an answer with other content
    // must release the second request too.
    const Case cases[] = {
        {"an answering VMS", {"fine", "fine"}, 2, false},
        {"a silent VMS", {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeVms lab;
        ASSERT_TRUE(lab.Start({c.vecReplies, false}));
        const ProcessResult replay = RunCli({"replay", file, "--host", "127.0.0.1", "--port",
                                             std::to_string(lab.Port()), "--speed", "0"});
        // Status 0 is expected of the silent row as well: a missing answer delays the flow but
        // does not fail it.
        ASSERT_EQ(replay.nExitCode, 0) << replay.strStdout << replay.strStderr;
        ASSERT_TRUE(lab.WaitForClosed(1));
        const std::vector<FakeVmsConnection> connections = lab.Connections();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_EQ(connections[0].Received(), "ask1ask2");
        if (c.nChunks > 0) {
            // Two reads: ask2 came only after the answer to ask1.
            ASSERT_EQ(connections[0].vecChunks.size(), c.nChunks);
            EXPECT_EQ(LinesAfter(replay.strStdout, " RECV: "), (std::vector<std::string>{"fine", "fine"}));
        }
        // Comparing with the flag tests both directions: the line must appear for the silent
        // server and must be absent when answers come.
        EXPECT_EQ(HasLine(replay.strStdout, "No answer within 2000 ms; sending on"), c.bNoAnswerLine)
            << replay.strStdout;
        EXPECT_EQ(SplitLines(replay.strStdout).back(), "flows: 1 replayed, 0 failed");
    }
}

TEST(CliReplay, ConnectionsAtOnceStartEachFlowAtItsCapturedStartRatherThanInTurn)
{
    CTempDir dir;
    // Flow a sends at 0 and 1500 ms, flow b at 100 ms. Started at their captured times, b
    // therefore falls well inside a's pause.
    const std::string file = dir.File("two.pcap");
    // The first flow lasts 1.5 s; the second starts 100 ms after it.
    ASSERT_TRUE(WriteTestPcap(
        file, MergePackets({CTestTcpFlow(40001, 6000)
                                .Handshake(kT0)
                                .Client(kT0, 0, "a1")
                                .Client(kT0 + 1500000, 2, "a2")
                                .ClientFin(kT0 + 1500000, 4)
                                .Packets(),
                            CTestTcpFlow(40002, 6000)
                                .Handshake(kT0 + 100000)
                                .Client(kT0 + 100000, 0, "b1")
                                .ClientFin(kT0 + 100000, 2)
                                .Packets()})));
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "at once" : "in turn");
        CFakeVms lab;
        ASSERT_TRUE(lab.Start({}));
        // No --speed is given, so the run at once relies on the default keeping a's pause; without
        // that pause the order checked below would be left to chance.
        std::vector<std::string> args = {"replay", file, "--host", "127.0.0.1", "--port", std::to_string(lab.Port())};
        if (atOnce)
            args.push_back("--connections-at-once");
        const ProcessResult replay = RunCli(args);
        ASSERT_EQ(replay.nExitCode, 0) << replay.strStdout << replay.strStderr;
        ASSERT_TRUE(lab.WaitForClosed(2));
        const std::vector<FakeVmsConnection> connections = lab.Connections();
        ASSERT_EQ(connections.size(), 2u);
        // Flows started at once may be accepted in either order, so the connections are told apart
        // by their bytes. If neither holds "a1a2", a falls back to the second one and the check
        // below fails.
        const FakeVmsConnection& a = connections[0].Received() == "a1a2" ? connections[0] : connections[1];
        // Compares addresses, not contents, to take whichever connection a did not. Both
        // references point into the local vector, which has to outlive them.
        const FakeVmsConnection& b = &a == &connections[0] ? connections[1] : connections[0];
        ASSERT_EQ(a.Received(), "a1a2");
        ASSERT_EQ(b.Received(), "b1");
        // At once, b's bytes come while a pauses; in turn, only after a's last.
        if (atOnce)
            EXPECT_LT(b.vecChunks.front().tpWhen, a.vecChunks.back().tpWhen);
        else
            EXPECT_GT(b.vecChunks.front().tpWhen, a.vecChunks.back().tpWhen);
        // The second flow in the capture is b, hence the number 2. The same comparison demands
        // that the prefix is absent when flows run in turn.
        EXPECT_EQ(HasLine(replay.strStdout, "[flow 2] SENT: b1"), atOnce) << replay.strStdout;
        EXPECT_EQ(SplitLines(replay.strStdout).back(), "flows: 2 replayed, 0 failed");
    }
}

TEST(CliReplay, AFlowThatCannotConnectFailsTheRun)
{
    CTempDir dir;
    const std::string file = dir.File("one.pcap");
    ASSERT_TRUE(WriteTestPcap(file, CTestTcpFlow(40001, 6000).Handshake(kT0).Client(kT0, 0, "x").Packets()));
    CClosedPort closed;
    const ProcessResult replay = RunCli({"replay", file, "--host", "127.0.0.1", "--port", std::to_string(closed.Port())});
    // A refused connection is a failed run with status 1, not a usage error with status 2, and the
    // summary must still be printed.
    EXPECT_EQ(replay.nExitCode, 1);
    EXPECT_TRUE(HasLine(replay.strStdout, "Connecting to [127.0.0.1:" + std::to_string(closed.Port()) + "] failed.."))
        << replay.strStdout;
    EXPECT_EQ(SplitLines(replay.strStdout).back(), "flows: 0 replayed, 1 failed");
}

TEST(CliReplay, BadInputIsAUsageErrorNamingTheFileAndNothingIsSent)
{
    CTempDir dir;
    // The flow to port 443 is a bare handshake without data, yet it counts as a flow and makes the
    // choice of port ambiguous.
    const std::string twoPorts = dir.File("two-ports.pcap");
    ASSERT_TRUE(WriteTestPcap(twoPorts, MergePackets({CTestTcpFlow(40001, 80).Handshake(kT0).Client(kT0, 0, "x").Packets(),
                                                      CTestTcpFlow(40002, 443).Handshake(kT0).Packets()})));
    std::string whole;
    ASSERT_TRUE(ReadTestFile(twoPorts, whole));
    const std::string cut = dir.File("cut.pcap");
    // The file holds 3 + 1 + 3 = 7 packets. Losing the last 10 bytes damages only the seventh,
    // hence "after packet 6" in the expected error.
    ASSERT_TRUE(WriteTestFile(cut, whole.substr(0, whole.size() - 10)));
    const std::string text = dir.File("notes.txt");
    ASSERT_TRUE(WriteTestFile(text, "not a capture\n"));
    ASSERT_TRUE(WriteTestFile(text + ".empty", ""));
    // This is a valid capture without packets, unlike the file of zero bytes above; the two must
    // give different errors.
    const std::string empty = dir.File("empty.pcap");
    ASSERT_TRUE(WriteTestPcap(empty, {}));
    const std::string missing = dir.File("missing.pcap");

    // One server listens through all the rows, so a single stray connection from any of them shows
    // in the count at the end.
    CFakeVms lab;
    ASSERT_TRUE(lab.Start({}));
    const std::string port = std::to_string(lab.Port());
    struct Case {
        const char* pName;
        std::vector<std::string> vecArgs;
        std::string strError;
    };
    // The rows for speed and capture also pass --from-port 80. That settles the port, leaving the
    // fault under test as the only one.
    const Case cases[] = {
        {"not a capture", {text}, "'" + text + "' is not a pcap or pcapng capture ("},
        {"cut off", {cut}, "'" + cut + "' is cut off or damaged after packet 6 ("},
        {"missing", {missing}, "'" + missing + "' cannot be read (No such file or directory)"},
        {"a folder", {dir.Path()}, "'" + dir.Path() + "' is a folder, not a capture file\n"},
        {"an empty file", {text + ".empty"}, "'" + text + ".empty' is empty, not a capture\n"},
        {"no flow at all", {empty}, "'" + empty + "' holds no TCP flow\n"},
        {"no flow to that port", {twoPorts, "--from-port", "8080"}, "'" + twoPorts + "' holds no TCP flow to port 8080\n"},
        {"several ports", {twoPorts}, "'" + twoPorts + "' holds TCP flows to several server ports (80, 443); "
                                      "choose one with --from-port\n"},
        {"bad speed", {twoPorts, "--from-port", "80", "--speed", "-1"}, "--speed takes a number from 0 to 1000000, not '-1'"},
        {"capture over its input", {twoPorts, "--from-port", "80", "--capture", twoPorts},
         "--capture names the file being replayed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::vector<std::string> args = {"replay"};
        args.insert(args.end(), c.vecArgs.begin(), c.vecArgs.end());
        args.insert(args.end(), {"--host", "127.0.0.1", "--port", port});
        const ProcessResult result = RunCli(args);
        EXPECT_EQ(result.nExitCode, 2);
        EXPECT_EQ(result.strStdout, "");
        // A search backwards from position 0 can match only there, so this tests how the text
        // begins. The reason itself may stand anywhere, since further detail can surround it.
        EXPECT_EQ(result.strStderr.rfind("kestrune-cli: replay: ", 0), 0u) << result.strStderr;
        EXPECT_NE(result.strStderr.find(c.strError), std::string::npos) << result.strStderr;
    }
    EXPECT_EQ(lab.ConnectionCount(), 0);
    // The capture named beside its input was not touched.
    std::string after;
    ASSERT_TRUE(ReadTestFile(twoPorts, after));
    EXPECT_EQ(after, whole);
}

} // namespace
