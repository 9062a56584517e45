// The servers' faults as a VMS client reads them: the NewSol bell's frames and the audio-clip
// server's answers. What arrives and when (pieces their pause apart, a frame held back by a
// delay or a hang), a cut message as a short read and an end of stream, a reset as ECONNRESET, a
// changed, replaced or dropped message; and the FAULT lines.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "faults/audio_clip_fault.h"
#include "faults/newsol_fault.h"
#include "support/audio_clip_server_fixture.h"
#include "support/loopback_listener.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the client read: each read with its time, and how the stream ended.
struct ClientReads {
    // One entry for each recv that returned data. TCP keeps no message borders, so an entry may
    // join two sends or hold part of one; checks on piece sizes have to allow for that.
    std::vector<std::pair<std::string, Clock::time_point>> vecReads;
    bool bEnded = false;  // end of stream
    bool bReset = false;  // ECONNRESET

    std::string All() const
    {
        std::string all;
        for (const auto& read : vecReads)
            all += read.first;
        return all;
    }
};

// Reads until want bytes came, the stream ended, or the bounded wait is over.
ClientReads ReadClient(int hSocket, size_t want, int timeoutMs = 5000)
{
    ClientReads result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t total = 0;
    // want is where reading stops, not a limit on what is returned: a single recv may bring more
    // than the rest. The end of the stream is noticed only when want is larger than what the
    // server sends.
    while (total < want && Clock::now() < deadline) {
        pollfd entry{hSocket, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The deadline may pass between the loop's test and this call, and poll takes a negative
        // time-out as waiting for ever, hence the 0. A time-out or an interrupted poll goes back
        // to the loop's test, which ends the read at the deadline.
        if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(hSocket, buffer, sizeof buffer, 0);
        if (got == 0) {
            result.bEnded = true;
            break;
        }
        if (got < 0) {
            // errno is read before another call can change it; bytes that came before the reset
            // stay in vecReads.
            result.bReset = errno == ECONNRESET;
            break;
        }
        // The time is taken after recv, so a slow reader makes it later, never earlier. That is
        // why the cases test lower bounds alone.
        result.vecReads.emplace_back(std::string(buffer, static_cast<size_t>(got)), Clock::now());
        total += static_cast<size_t>(got);
    }
    return result;
}

std::string Frame(int32_t camera)
{
    const auto frame = BuildNewSolEventFrame(camera);
    return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}

struct FrameCase {
    const char* pName;
    std::vector<std::string> vecFaults;
    uint64_t nEvery;
    // A whole frame is 24 bytes, so 48 is both. The truncate and reset cases can never reach 48,
    // which keeps the client reading until the end of stream or the reset that they test for.
    size_t nWant;         // bytes to read for two pushes (cameras 1 and 2)
    const char* pLine;    // the first FAULT message
    std::function<void(const ClientReads&, Clock::time_point pushed)> fnCheck;
};

const FrameCase kFrameCases[] = {
    {"drop every second frame", {"drop"}, 2, 24,
     "FAULT drop: the frame not sent (frame 2 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         // Frame 2 never comes and the connection stays open, so this case asks for 24 bytes; 48
         // would sit out the full five seconds.
         EXPECT_EQ(reads.All(), Frame(1));
     }},
    {"split in 6-byte pieces 50 ms apart", {"split:6:50ms"}, 1, 48,
     "FAULT split: 6-byte pieces, 50 ms apart (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point pushed) {
         EXPECT_EQ(reads.All(), Frame(1) + Frame(2));
         // Eight pieces; the last of the first frame and the first of the second leave back to
         // back (the pause is within a frame), so a reader may get those two in one read.
         ASSERT_GE(reads.vecReads.size(), 7u);
         for (size_t i = 0; i < 4; ++i) {
             // The fourth read may hold 12 bytes, its own 6 and the first 6 of frame 2, so its
             // size is left unchecked.
             if (i < 3) {
                 EXPECT_EQ(reads.vecReads[i].first.size(), 6u) << i;
             }
             // Piece i of the first frame cannot arrive before i pauses after the push.
             EXPECT_GE(reads.vecReads[i].second - pushed, 50ms * static_cast<int>(i)) << i;
         }
     }},
    {"truncate: a short read, then the end", {"truncate:5"}, 1, 48,
     "FAULT truncate: 5 of 24 bytes sent, then the client closed (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         EXPECT_EQ(reads.All(), Frame(1).substr(0, 5));
         EXPECT_TRUE(reads.bEnded);
     }},
    {"reset after the frame", {"reset"}, 1, 48,
     "FAULT reset: the client's connection reset after the frame (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         EXPECT_EQ(reads.All(), Frame(1));
         EXPECT_TRUE(reads.bReset);
     }},
    {"corrupt the end marker", {"corrupt:23:0x00"}, 1, 48,
     "FAULT corrupt: byte 23 changed from 0x7E to 0x00 (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         std::string first = Frame(1);
         // Byte 23 is the last of the 24. Both frames are changed, as the fault applies to every
         // frame.
         first[23] = '\0';
         std::string second = Frame(2);
         second[23] = '\0';
         EXPECT_EQ(reads.All(), first + second);
     }},
    {"length field says 300", {"length:300"}, 2, 48,
     "FAULT length: the length field says 300 (frame 2 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         std::string second = Frame(2);
         // 300 is 0x012C, stored high byte first: 0x01 in byte 4 and 0x2C in byte 5. The frame
         // itself stays 24 bytes long, so the field claims more than is sent.
         second[4] = '\x01';
         second[5] = '\x2C';
         EXPECT_EQ(reads.All(), Frame(1) + second);
     }},
    {"hang holds the client, then the frames follow", {"hang:300ms"}, 1, 48,
     "FAULT hang: nothing sent to or read from the client for 300 ms (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point pushed) {
         EXPECT_EQ(reads.All(), Frame(1) + Frame(2));
         ASSERT_FALSE(reads.vecReads.empty());
         EXPECT_GE(reads.vecReads.front().second - pushed, 300ms);
     }},
};

class NewSolFrameFault : public ::testing::TestWithParam<FrameCase> {
protected:
    // Runs even when a failed ASSERT leaves the test body early, so the server is stopped in each
    // case; if the plan could not be built, the pointer is still empty here.
    void TearDown() override { StopNewSolServer(m_pServer); }

    // Declared before the server, which holds a pointer to it, so that it is destroyed after the
    // server.
    CRecordingLog m_log;
    std::unique_ptr<CBrannic_NewSol> m_pServer;
};

TEST_P(NewSolFrameFault, ShowsOnTheWire)
{
    const FrameCase& c = GetParam();
    FaultSelection selection;
    selection.nEvery = c.nEvery;
    selection.bSeedGiven = true;
    std::string error;
    const std::shared_ptr<CFaultPlan> plan =
        BuildFaultPlan(c.vecFaults, selection, EFaultFront::NewsolServer, error);
    ASSERT_TRUE(plan) << error;

    m_pServer = std::make_unique<CBrannic_NewSol>(&m_log);
    // Port 0 lets the system pick a free port; ListenPort() gives the real one once the server
    // listens, which is what the wait below is for.
    m_pServer->m_nPort = 0;
    // Set before Start, so the first frame already passes through the faults. The plan is shared
    // with the test, which reads its Applied() count at the end.
    m_pServer->SetFrameFaultHook(std::make_shared<CNewsolFrameFaults>(plan));
    m_pServer->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_pServer->ListenPort() != 0; }));
    CSocketHandle client = ConnectTestLoopback(m_pServer->ListenPort());
    ASSERT_TRUE(client.IsValid());
    // A connect can succeed while the connection still waits to be accepted. Pushing before the
    // server counts the client could send frame 1 to nobody.
    ASSERT_TRUE(WaitUntil([&] { return m_pServer->ClientCount() == 1; }));

    const Clock::time_point pushed = Clock::now();
    m_pServer->PushEvent(1);
    m_pServer->PushEvent(2);
    const ClientReads reads = ReadClient(client.Get(), c.nWant);
    c.fnCheck(reads, pushed);
    ASSERT_TRUE(WaitUntil([&] { return m_log.HasMessage(c.pLine); }));
    // Not an exact count: with nEvery 1 the fault may hit one frame or both, depending on whether
    // the client outlives the first.
    EXPECT_GE(plan->Applied(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, NewSolFrameFault, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& caseInfo) {
                             // GoogleTest accepts letters, digits and underscores in a test name,
                             // so other characters become '_': "drop every second frame" gives
                             // drop_every_second_frame. Names that differ in punctuation alone
                             // would clash.
                             std::string name;
                             for (const char* p = caseInfo.param.pName; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Without a hook, or after it is taken away, the frames go out as they always did.
TEST(NewSolFrameFaultOff, RemovedHookLeavesTheFramesAsTheyWere)
{
    CRecordingLog log;
    std::unique_ptr<CBrannic_NewSol> server = std::make_unique<CBrannic_NewSol>(&log);
    server->m_nPort = 0;
    FaultSelection selection;
    std::string error;
    server->SetFrameFaultHook(std::make_shared<CNewsolFrameFaults>(
        BuildFaultPlan({"drop"}, selection, EFaultFront::NewsolServer, error)));
    server->Start();
    ASSERT_TRUE(WaitUntil([&] { return server->ListenPort() != 0; }));
    CSocketHandle client = ConnectTestLoopback(server->ListenPort());
    ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 1; }));
    server->PushEvent(1); // dropped
    // The wait makes sure that frame 1 has met the hook before the hook goes; otherwise it might
    // be sent after all.
    ASSERT_TRUE(WaitUntil([&] { return log.HasMessage("FAULT drop: the frame not sent (frame 1 to client 1)"); }));
    server->SetFrameFaultHook(nullptr);
    server->PushEvent(2);
    // 24 bytes are enough: had frame 1 been sent, it would come first and fill them.
    const ClientReads reads = ReadClient(client.Get(), 24);
    EXPECT_EQ(reads.All(), Frame(2));
    StopNewSolServer(server);
}

// No nEvery or byte count here: each test makes one request on a fresh server, so the fault falls
// on answer 1, and the client reads to the end.
struct AnswerCase {
    const char* pName;
    std::vector<std::string> vecFaults;
    const char* pLine; // the FAULT message of the answer
    std::function<void(const ClientReads&, Clock::time_point asked)> fnCheck;
};

const char kListRequest[] = "GET /audioclip/list.cgi HTTP/1.1\r\nHost: x\r\n\r\n";

const AnswerCase kAnswerCases[] = {
    {"empty: an orderly close without an answer", {"empty"},
     "FAULT empty: the request read, the connection closed without an answer (answer 1)",
     [](const ClientReads& reads, Clock::time_point) {
         EXPECT_EQ(reads.All(), "");
         EXPECT_TRUE(reads.bEnded);
     }},
    {"reset without an answer", {"reset"},
     "FAULT reset: the request read, the connection reset without an answer (answer 1)",
     [](const ClientReads& reads, Clock::time_point) {
         EXPECT_EQ(reads.All(), "");
         EXPECT_TRUE(reads.bReset);
     }},
    {"status with an empty body", {"status:503"},
     "FAULT status: answered 503 with an empty body (answer 1)",
     [](const ClientReads& reads, Clock::time_point) {
         EXPECT_EQ(reads.All(), "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                "Connection: close\r\n\r\n");
         EXPECT_TRUE(reads.bEnded);
     }},
    {"chunked with a size that is not hexadecimal", {"chunked-bad"},
     "FAULT chunked-bad: a chunked answer whose chunk size is not hexadecimal (answer 1)",
     [](const ClientReads& reads, Clock::time_point) {
         const std::string all = reads.All();
         EXPECT_NE(all.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
         EXPECT_NE(all.find("\r\n\r\nzz\r\n"), std::string::npos);
     }},
    {"garbage then close", {"garbage:10"},
     "FAULT garbage: 10 random bytes instead of the answer (answer 1)",
     [](const ClientReads& reads, Clock::time_point) {
         EXPECT_EQ(reads.All().size(), 10u);
         EXPECT_TRUE(reads.bEnded);
     }},
    {"truncate: a short read, then the end", {"truncate:12"},
     "FAULT truncate: 12 of ", // the answer's length follows
     [](const ClientReads& reads, Clock::time_point) {
         // Exactly 12 characters: 8 for HTTP/1.1, a space and the 3 of the code.
         EXPECT_EQ(reads.All(), "HTTP/1.1 200");
         EXPECT_TRUE(reads.bEnded);
     }},
    {"split in 100-byte pieces 60 ms apart", {"split:100:60ms"},
     "FAULT split: 100-byte pieces, 60 ms apart (answer 1)",
     [](const ClientReads& reads, Clock::time_point asked) {
         // Division rounded up: 250 bytes would give (250 + 99) / 100 = 3 pieces. The pauses keep
         // the pieces apart, so each is expected in a read of its own.
         ASSERT_EQ(reads.vecReads.size(), (reads.All().size() + 99) / 100);
         for (size_t i = 0; i < reads.vecReads.size(); ++i)
             EXPECT_GE(reads.vecReads[i].second - asked, 60ms * static_cast<int>(i)) << i;
         EXPECT_EQ(reads.All().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
     }},
    {"delay before the first byte", {"delay:200ms"},
     "FAULT delay: 200 ms before the first byte (answer 1)",
     [](const ClientReads& reads, Clock::time_point asked) {
         ASSERT_FALSE(reads.vecReads.empty());
         EXPECT_GE(reads.vecReads.front().second - asked, 200ms);
         EXPECT_EQ(reads.All().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
     }},
};

class AudioClipAnswerFault : public CAudioClipServerFixture,
                             public ::testing::WithParamInterface<AnswerCase> {
protected:
    void SetUp() override { StartServer(); }
};

TEST_P(AudioClipAnswerFault, ShowsOnTheWire)
{
    const AnswerCase& c = GetParam();
    FaultSelection selection;
    selection.bSeedGiven = true;
    std::string error;
    const std::shared_ptr<CFaultPlan> plan =
        BuildFaultPlan(c.vecFaults, selection, EFaultFront::AudioClipServer, error);
    ASSERT_TRUE(plan) << error;
    m_pServer->SetAnswerFaultHook(std::make_shared<CAudioClipAnswerFaults>(plan));
    CSocketHandle client = ConnectTestLoopback(m_nPort);
    ASSERT_TRUE(client.IsValid());
    const Clock::time_point asked = Clock::now();
    // MSG_NOSIGNAL turns a send on a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    ASSERT_EQ(::send(client.Get(), kListRequest, sizeof kListRequest - 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof kListRequest - 1));
    // 1 MiB is more than an answer here holds, so the reading goes on until the close, the reset
    // or the time-out.
    const ClientReads reads = ReadClient(client.Get(), 1 << 20);
    c.fnCheck(reads, asked);
    EXPECT_TRUE(WaitForMessage(c.pLine, 5000));
}

INSTANTIATE_TEST_SUITE_P(Faults, AudioClipAnswerFault, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& caseInfo) {
                             std::string name;
                             for (const char* p = caseInfo.param.pName; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
