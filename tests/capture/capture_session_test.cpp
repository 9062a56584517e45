// A capture of this process's own connections, read back with tshark: flows with handshake,
// data and end, consistent numbers, comments, the limit and a full disk.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

#include "capture/capture_session.h"
#include "capture/pcapng_writer.h"
#include "net/net_tap.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "support/file_size_limit.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "support/tshark.h"
#include "support/wait_until.h"

namespace {

// Records this process's own loopback connections with CCaptureSession and judges the file through
// tshark. Once Start has succeeded, what the client does through TcpConnect, TcpSendAll and
// TcpRecv is recorded, while the peer uses plain system calls and stays out of the file. Stop ends
// the recording, and TsharkFields then returns one line per packet with the fields separated by
// "|". Most tests close the client before Stop, so that the end of the flow is in the file; two
// read the file while the session is still running.
constexpr int kTestTimeoutMs = 2000;

// Collects the lines a session logs.
struct StopLines {
    // Guards vecLines, so a line logged from another thread cannot collide with a test that is
    // reading the list.
    std::mutex mtxLines;
    std::vector<std::string> vecLines;

    // The returned function keeps a pointer to this object, so the object must still exist
    // whenever a line is logged.
    CCaptureSession::LogFn Fn()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(mtxLines);
            vecLines.push_back(line);
        };
    }
    // Returns a copy made under the lock, which the caller can go through without holding it.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(mtxLines);
        return vecLines;
    }
};

// A peer outside the tap (plain system calls), so only the client side is recorded, as when the
// VMS is another program.
class CUntappedPeer {
public:
    bool Accept()
    {
        // Waits for a pending connection before accepting, so a client that never came gives false
        // after two seconds and does not hang the test.
        if (!WaitUntil([&] { return PollOne(m_hListener.Get(), POLLIN, 0) == 1; }, kTestTimeoutMs))
            return false;
        // SOCK_CLOEXEC keeps the socket out of programs started later, such as tshark; an
        // inherited copy would hold the connection open after Close.
        m_hSocket = ::accept4(m_hListener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        return m_hSocket >= 0;
    }
    bool Send(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result, where SIGPIPE
        // would end the test program. A partial send counts as failure, which is enough for the
        // few bytes sent here.
        return ::send(m_hSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    std::string Receive(size_t count)
    {
        std::string bytes(count, '\0');
        size_t got = 0;
        // TCP may deliver one write in several parts, so this reads on until count bytes are
        // there. A timeout, an error or the end of the stream stops it early, and the result is
        // then shorter than asked for.
        while (got < count && PollOne(m_hSocket, POLLIN, kTestTimeoutMs) == 1) {
            const ssize_t result = ::recv(m_hSocket, &bytes[got], count - got, 0);
            if (result <= 0)
                break;
            got += static_cast<size_t>(result);
        }
        bytes.resize(got);
        return bytes;
    }
    void Close()
    {
        if (m_hSocket >= 0)
            ::close(m_hSocket);
        // Makes a second Close harmless: the destructor calls it again, and by then the old number
        // could belong to another open file.
        m_hSocket = -1;
    }
    ~CUntappedPeer() { Close(); }
    uint16_t Port() const { return m_hListener.Port(); }

private:
    CLoopbackListener m_hListener;
    int m_hSocket = -1;
};

CaptureSettings SettingsFor(const std::string& path, uint64_t limit = kDefaultCaptureLimitBytes)
{
    CaptureSettings settings;
    settings.strPath = path;
    // This text is stored with the capture's interface, where the first test looks for it with
    // capinfos.
    settings.strCommand = "kestrune-cli send idm --host 127.0.0.1";
    settings.nLimitBytes = limit;
    return settings;
}

// A capture that stopped early: it said why in exactly one line, and tshark reads the file to its
// end with no complaint, finding at least minPackets packets.
void ExpectOneLineAndAReadableFile(StopLines& lines, const std::string& line, const std::string& file,
                                   size_t minPackets)
{
    const std::vector<std::string> logged = lines.Lines();
    // An ASSERT here leaves only this helper, not the test that called it, but it does protect the
    // access to logged[0].
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], line);
    const ProcessResult read = RunTshark(file, {});
    EXPECT_EQ(TsharkComplaints(read), "");
    // Without further options tshark prints one line per packet, so the number of lines is the
    // number of packets.
    EXPECT_GE(SplitLines(read.strStdout).size(), minPackets);
}

TEST(CaptureSession, AClientFlowReadsBackWithHandshakeDataEndAndComments)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("flow.pcapng");
    CUntappedPeer peer;
    CCaptureSession session;
    StopLines lines;
    std::string error;
    ASSERT_TRUE(session.Start(SettingsFor(file), lines.Fn(), error)) << error;

    // Must come before TcpConnect, because the comment belongs on the SYN and the SYN is recorded
    // during the connect.
    NetTapCommentNext("alarm 1");
    CSocketHandle client(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(TcpSendAll(client.Get(), "hello", 5, kTestTimeoutMs), 5);
    EXPECT_EQ(peer.Receive(5), "hello");
    // Set before the peer answers, so that it goes to the next packet of this connection, the one
    // carrying "ok".
    NetTapComment(client.Get(), "step: answer");
    ASSERT_TRUE(peer.Send("ok"));
    char answer[2];
    ASSERT_EQ(TcpRecv(client.Get(), answer, sizeof answer, kTestTimeoutMs), 2);
    client.Close();
    session.Stop();

    const std::vector<std::string> packets = TsharkFields(
        file, "", {"tcp.dstport", "tcp.flags.str", "tcp.seq", "tcp.ack", "tcp.len", "frame.comment"},
        {"-o", "tcp.relative_sequence_numbers:TRUE"});
    const std::string server = std::to_string(peer.Port());
    // Flags as tshark writes them (one character per flag, a middle dot for an unset one).
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, "SYN|0|0|0|alarm 1"},
        {false, "SYN ACK|0|1|0|"},
        {true, "ACK|1|1|0|"},
        {true, "PSH ACK|1|1|5|"},
        {false, "PSH ACK|1|6|2|step: answer"},
        {true, "FIN ACK|6|3|0|"},
        {false, "ACK|3|7|0|"},
    };
    // Ends the test on a different count, because the loop uses one index for both lists.
    ASSERT_EQ(packets.size(), expected.size()) << RunTshark(file, {}).strStdout;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = packets[i];
        const size_t first = line.find('|');
        const size_t second = line.find('|', first + 1);
        // To the server or back from it.
        EXPECT_EQ(line.substr(0, first) == server, expected[i].first) << "packet " << i + 1 << ": " << line;
        // Keep only the letters of the flag text ("·······AP···" -> "PSH ACK").
        const std::string flags = line.substr(first + 1, second - first - 1);
        std::string named;
        // The order of this list decides the order of the words, whatever order tshark prints its
        // letters in: "AP" becomes "PSH ACK".
        for (const auto& [letter, name] : {std::pair{'S', "SYN"}, std::pair{'F', "FIN"},
                                           std::pair{'R', "RST"}, std::pair{'P', "PSH"},
                                           std::pair{'A', "ACK"}}) {
            if (flags.find(letter) != std::string::npos)
                named += std::string(named.empty() ? "" : " ") + name;
        }
        // The rest of the line is taken from the second "|" onwards with that character included,
        // so adding it to the flag names gives the form used in the expected list.
        EXPECT_EQ(named + line.substr(second), expected[i].second) << "packet " << i + 1;
    }

    // Nothing Wireshark's TCP analysis would question (lost segments, bad acks, bad checksums).
    EXPECT_TRUE(TsharkFields(file, "tcp.analysis.flags || _ws.malformed || _ws.expert.severity >= 0x00600000",
                             {"frame.number"}, {"-o", "tcp.check_checksum:TRUE"})
                    .empty());
    // "Follow TCP Stream" gives both directions' bytes.
    const ProcessResult follow = RunTshark(file, {"-q", "-z", "follow,tcp,ascii,0"});
    EXPECT_NE(follow.strStdout.find("hello"), std::string::npos) << follow.strStdout;
    EXPECT_NE(follow.strStdout.find("ok"), std::string::npos) << follow.strStdout;
    // The interface names the command.
    const ProcessResult info = RunProcess("/usr/bin/capinfos", {file});
    // capinfos may be absent or fail to run; the name of the command is then left unchecked and
    // the test does not fail.
    if (info.nExitCode == 0) {
        EXPECT_NE(info.strStdout.find("kestrune-cli send idm"), std::string::npos) << info.strStdout;
    }
    // An ordinary Stop logs nothing; lines are for captures that ended early.
    EXPECT_TRUE(lines.Lines().empty());
}

TEST(CaptureSession, AResetByThePeerEndsTheFlowWithAReset)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("reset.pcapng");
    CUntappedPeer peer;
    CCaptureSession session;
    std::string error;
    ASSERT_TRUE(session.Start(SettingsFor(file), nullptr, error)) << error;
    CSocketHandle client(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(TcpSendAll(client.Get(), "x", 1, kTestTimeoutMs), 1);
    peer.Close(); // with "x" unread: the system resets
    char byte;
    // A reset shows up as an error, -1, where an orderly close by the peer would give 0.
    EXPECT_EQ(TcpRecv(client.Get(), &byte, 1, kTestTimeoutMs), -1);
    client.Close();
    session.Stop();

    const std::vector<std::string> resets = TsharkFields(file, "tcp.flags.reset == 1", {"tcp.srcport"});
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0], std::to_string(peer.Port()));
    // The client closes its socket after the reset, but the connection is already gone by then, so
    // no FIN may be recorded for either side.
    EXPECT_TRUE(TsharkFields(file, "tcp.flags.fin == 1", {"frame.number"}).empty());
}

TEST(CaptureSession, IsReadableWhileTheRunGoesOn)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("running.pcapng");
    CUntappedPeer peer;
    CCaptureSession session;
    std::string error;
    ASSERT_TRUE(session.Start(SettingsFor(file), nullptr, error)) << error;
    CSocketHandle client(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(client.IsValid());
    // The peer never accepts in this test; the kernel completes the connection from the listen
    // queue. That gives three handshake packets and one with data, the four the wait below looks
    // for.
    ASSERT_EQ(TcpSendAll(client.Get(), "hello", 5, kTestTimeoutMs), 5);
    // Written within the flush interval with no further packet, as a kill would find it.
    ASSERT_TRUE(WaitUntil([&] { return TsharkFields(file, "", {"frame.number"}).size() == 4; },
                          3 * static_cast<int>(kPcapngFlushInterval.count())));
    // The session has not been stopped, so this shows that the file is well formed up to its last
    // written block even in the middle of a run.
    EXPECT_EQ(TsharkComplaints(RunTshark(file, {})), "");
}

TEST(CaptureSession, FlushPutsEveryPacketSoFarOnDiskBeforeItReturns)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("flushed.pcapng");
    const std::string snapshot = dir.File("snapshot.pcapng");
    CUntappedPeer peer;
    CCaptureSession session;
    std::string error;
    ASSERT_TRUE(session.Start(SettingsFor(file), nullptr, error)) << error;
    CSocketHandle client(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(TcpSendAll(client.Get(), "hello", 5, kTestTimeoutMs), 5);
    ASSERT_EQ(peer.Receive(5), "hello");
    ASSERT_TRUE(peer.Send("ok"));
    char answer[2];
    ASSERT_EQ(TcpRecv(client.Get(), answer, sizeof answer, kTestTimeoutMs), 2);
    // The answer read is held for this side's next write, the rest waits for the writer thread:
    // Flush writes both before it returns. The file is copied at that very moment, before the
    // writer could catch up on its own.
    ASSERT_TRUE(session.Flush());
    std::string bytes;
    ASSERT_TRUE(ReadTestFile(file, bytes));
    ASSERT_TRUE(WriteTestFile(snapshot, bytes));
    // Three empty handshake packets, then "hello" and "ok". The last of them is the held answer,
    // which would be absent if Flush wrote only what was already queued.
    EXPECT_EQ(TsharkFields(snapshot, "", {"tcp.len"}), (std::vector<std::string>{"0", "0", "0", "5", "2"}));
    EXPECT_EQ(TsharkComplaints(RunTshark(snapshot, {})), "");
    session.Stop();
    // After Stop there is no running capture to flush, and the call says so with false.
    EXPECT_FALSE(session.Flush());
}

TEST(CaptureSession, StopsAtItsLimitWithOneLineAndAWholeFile)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("limited.pcapng");
    CUntappedPeer peer;
    CCaptureSession session;
    StopLines lines;
    std::string error;
    // The 40 chunks carry 12000 bytes of payload, so the limit is met well before the loop ends:
    // 4096 bytes could not hold even 14 chunks of 300.
    constexpr uint64_t kLimit = 4096;
    ASSERT_TRUE(session.Start(SettingsFor(file, kLimit), lines.Fn(), error)) << error;
    CSocketHandle client(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(peer.Accept());
    const std::string chunk(300, 'a');
    for (int i = 0; i < 40; ++i) {
        // The run goes on past the limit.
        ASSERT_EQ(TcpSendAll(client.Get(), chunk.data(), static_cast<int>(chunk.size()), kTestTimeoutMs), 300);
        // Reading each chunk at once proves that it arrived, and keeps the socket buffers from
        // filling up and stalling the next send.
        ASSERT_EQ(peer.Receive(chunk.size()).size(), chunk.size());
    }
    client.Close();
    session.Stop();

    ExpectOneLineAndAReadableFile(lines, "Capture stopped at its limit of 4096 bytes: " + file, file, 5);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The limit covers the whole file, block headers included, so a packet that no longer fits
    // must be left out entirely.
    EXPECT_LE(static_cast<uint64_t>(info.st_size), kLimit);
}

TEST(CaptureSession, AFullDiskEndsCapturingWithOneLineAndTheRunGoesOn)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("full.pcapng");
    CUntappedPeer peer;
    CCaptureSession session;
    StopLines lines;
    std::string error;
    ASSERT_TRUE(session.Start(SettingsFor(file), lines.Fn(), error)) << error;
    CSocketHandle client(TcpConnect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(peer.Accept());
    {
        // The limit cuts a buffered write in the middle of a block.
        CFileSizeLimit full(100 * 1024 + 7);
        ASSERT_TRUE(full.IsSet());
        // 300 chunks of 1000 bytes are nearly three times the 102407 bytes allowed, so writing
        // fails partway through the loop while sending and receiving must carry on.
        const std::string chunk(1000, 'b');
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(TcpSendAll(client.Get(), chunk.data(), 1000, kTestTimeoutMs), 1000);
            ASSERT_EQ(peer.Receive(chunk.size()).size(), chunk.size());
        }
        client.Close();
        // Stop is called inside the block so that whatever it still has to write meets the limit
        // too.
        session.Stop();
    }
    // Fewer than 103 of these chunks fit below the limit, so at least 50 readable packets is a
    // lower bound with room to spare.
    ExpectOneLineAndAReadableFile(lines, "Capture stopped: writing " + file + " failed (File too large)",
                                  file, 50);
}

TEST(CaptureSession, ConnectionsOfManyThreadsEachBecomeOneWholeFlow)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("threads.pcapng");
    CLoopbackListener listener(64);
    ASSERT_TRUE(listener.IsValid());
    // The peer outside the capture takes every connection and reads it to its end.
    std::atomic<bool> stop{false};
    // One thread serves all connections by turns: wait up to 10 ms for a new one, then empty every
    // socket. The sockets are non-blocking because a recv on an idle one would otherwise hold up
    // all the others.
    std::thread peer([&] {
        std::vector<int> sockets;
        while (!stop.load()) {
            if (PollOne(listener.Get(), POLLIN, 10) == 1) {
                const int hSocket = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (hSocket >= 0)
                    sockets.push_back(hSocket);
            }
            char buffer[256];
            for (int hSocket : sockets)
                while (::recv(hSocket, buffer, sizeof buffer, 0) > 0) {
                }
        }
        // The sockets stay open until stop is set, which happens after the session has stopped, so
        // the peer's closing plays no part in the recorded flows.
        for (int hSocket : sockets)
            ::close(hSocket);
    });
    CCaptureSession session;
    std::string error;
    ASSERT_TRUE(session.Start(SettingsFor(file), nullptr, error)) << error;
    constexpr int kThreads = 8;
    constexpr int kConnectionsEach = 5;
    std::vector<std::thread> threads;
    std::atomic<int> sent{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because t changes as the loop goes on. The other variables
        // are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kConnectionsEach; ++i) {
                const std::string text = "thread " + std::to_string(t) + " connection " + std::to_string(i);
                // Called on the same thread directly before its connect. The test relies on the
                // comment staying with that connection while seven other threads connect at the
                // same time.
                NetTapCommentNext(text);
                CSocketHandle client(TcpConnect("127.0.0.1", listener.Port()));
                // Two writes, so each flow has two data segments to keep in order.
                if (client.IsValid() && TcpSendAll(client.Get(), text.data(), static_cast<int>(text.size()), kTestTimeoutMs) > 0 &&
                    TcpSendAll(client.Get(), "|end", 4, kTestTimeoutMs) == 4)
                    sent.fetch_add(1);
            }
        });
    }
    // The order matters: the clients finish first, then the session stops, and only then the peer,
    // which must keep accepting and reading for as long as clients are sending.
    for (std::thread& thread : threads)
        thread.join();
    session.Stop();
    stop.store(true);
    peer.join();
    ASSERT_EQ(sent.load(), kThreads * kConnectionsEach);

    // Every flow: its comment on its SYN, its bytes in order, its FIN; nothing TCP would question.
    const std::vector<std::string> comments = TsharkFields(file, "frame.comment", {"tcp.stream", "frame.comment"});
    // One comment per connection, 8 * 5 = 40 lines; a lost or doubled comment changes the count.
    ASSERT_EQ(comments.size(), static_cast<size_t>(kThreads * kConnectionsEach));
    // One reading of the file for all flows: each data frame's stream and bytes, in file order.
    std::map<std::string, std::string> payloads;
    for (const std::string& line : TsharkFields(file, "tcp.len > 0", {"tcp.stream", "tcp.payload"})) {
        const std::string hex = line.substr(line.find('|') + 1);
        std::string& payload = payloads[line.substr(0, line.find('|'))];
        // The payload comes as plain hex, two digits to a byte: "7c656e64" becomes "|end". The
        // bound i + 1 < size keeps substr on whole pairs and copes with an empty text.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            payload += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    std::map<std::string, int> fins;
    for (const std::string& stream : TsharkFields(file, "tcp.flags.fin == 1", {"tcp.stream"}))
        ++fins[stream];
    for (const std::string& line : comments) {
        const std::string stream = line.substr(0, line.find('|'));
        const std::string comment = line.substr(line.find('|') + 1);
        // The text was sent first and "|end" second, so equality shows that both segments are
        // there, in order, and in the stream whose SYN carries the matching comment.
        EXPECT_EQ(payloads[stream], comment + "|end");
        EXPECT_EQ(fins[stream], 1) << comment;
    }
    EXPECT_TRUE(TsharkFields(file, "tcp.analysis.flags || _ws.malformed", {"frame.number"}).empty());
}

TEST(CaptureSession, AFileThatCannotBeCreatedIsRefusedAndRecordsNothing)
{
    CCaptureSession session;
    std::string error;
    // The folder does not exist, so creating the file fails at Start and no connection is needed
    // to see it.
    EXPECT_FALSE(session.Start(SettingsFor("/nonexistent-folder/x.pcapng"), nullptr, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(session.IsRunning());
}

} // namespace
