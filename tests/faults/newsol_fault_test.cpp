// The NewSol bell's frames with faults, as a VMS client reads them: what arrives and when (pieces
// their pause apart, a frame held back by a delay or a hang), a cut frame as a short read and an
// end of stream, a reset as ECONNRESET, a changed or dropped frame; and the FAULT lines.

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
#include "faults/newsol_fault.h"
#include "support/loopback_listener.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the client read: each read with its time, and how the stream ended.
struct ClientReads {
    // Each time is taken after recv returned, so it is never earlier than the arrival. The checks
    // may therefore only test that data did not come too soon.
    std::vector<std::pair<std::string, Clock::time_point>> reads;
    // This and bReset both stay false when the wanted bytes came, the time ran out or another
    // error ended the reading.
    bool bEnded = false;  // end of stream
    bool bReset = false;  // ECONNRESET

    // TCP keeps no frame boundaries, so one read may hold part of a frame or several. Content is
    // compared on the joined bytes.
    std::string All() const
    {
        std::string all;
        for (const auto& read : reads)
            all += read.first;
        return all;
    }
};

// Reads until want bytes came, the stream ended, or the bounded wait is over.
ClientReads ReadClient(int hSocket, size_t want, int timeoutMs = 5000)
{
    // To see how a stream ends, the caller asks for more than will arrive: the truncate case wants
    // 48 bytes and gets 5, so the loop goes on until recv reports the end.
    ClientReads result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t total = 0;
    while (total < want && Clock::now() < deadline) {
        pollfd entry{hSocket, POLLIN, 0};
        // Worked out anew on each turn, so many small reads cannot stretch the total wait. The
        // clamp to 0 below matters because poll takes a negative timeout as endless.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(hSocket, buffer, sizeof buffer, 0);
        // Zero bytes means the peer closed in an orderly way; a reset arrives as an error instead.
        if (got == 0) {
            result.bEnded = true;
            break;
        }
        if (got < 0) {
            result.bReset = errno == ECONNRESET;
            break;
        }
        result.reads.emplace_back(std::string(buffer, static_cast<size_t>(got)), Clock::now());
        total += static_cast<size_t>(got);
    }
    return result;
}

std::string Frame(int32_t camera)
{
    const auto frame = BuildNewSolEventFrame(camera);
    return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}

// One fault scenario: what to inject, how many bytes to read, and what the log and the client must
// show afterwards.
struct FrameCase {
    const char* name;
    std::vector<std::string> faults;
    // Frames count from 1, so 2 leaves the first push untouched and faults the second, while 1
    // faults both.
    uint64_t nEvery;
    size_t nWant;        // bytes to read for two pushes (cameras 1 and 2)
    const char* line;    // the first FAULT message
    std::function<void(const ClientReads&, Clock::time_point pushed)> check;
};

const FrameCase kFrameCases[] = {
    {"drop every second frame", {"drop"}, 2, 24,
     "FAULT drop: the frame not sent (frame 2 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         // Frame 1 is no multiple of 2 and passes; frame 2 is the one dropped. Only one frame of
         // 24 bytes is therefore expected.
         EXPECT_EQ(reads.All(), Frame(1));
     }},
    {"split in 6-byte pieces 50 ms apart", {"split:6:50ms"}, 1, 48,
     "FAULT split: 6-byte pieces, 50 ms apart (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point pushed) {
         EXPECT_EQ(reads.All(), Frame(1) + Frame(2));
         // A 24-byte frame makes four pieces of 6, so two frames make eight. The assertion also
         // guards the indexing below.
         ASSERT_GE(reads.reads.size(), 8u);
         // Piece i of the first frame cannot arrive before i pauses after the push.
         for (size_t i = 0; i < 4; ++i)
             EXPECT_GE(reads.reads[i].second - pushed, 50ms * static_cast<int>(i)) << i;
     }},
    {"truncate: a short read, then the end", {"truncate:5"}, 1, 48,
     "FAULT truncate: 5 of 24 bytes sent, then the client closed (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         // The connection is closed after the cut, so nothing of the second frame arrives.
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
         // Offset 23 is the last byte of the 24-byte frame. Both frames are changed because the
         // fault applies to each one.
         first[23] = '\0';
         std::string second = Frame(2);
         second[23] = '\0';
         EXPECT_EQ(reads.All(), first + second);
     }},
    {"length field says 300", {"length:300"}, 2, 48,
     "FAULT length: the length field says 300 (frame 2 to client 1)",
     [](const ClientReads& reads, Clock::time_point) {
         std::string second = Frame(2);
         // 300 is 0x012C, stored high byte first at offsets 4 and 5: 1 * 256 + 44. The frame
         // itself stays 24 bytes long.
         second[4] = '\x01';
         second[5] = '\x2C';
         EXPECT_EQ(reads.All(), Frame(1) + second);
     }},
    {"hang holds the client, then the frames follow", {"hang:300ms"}, 1, 48,
     "FAULT hang: nothing sent to or read from the client for 300 ms (frame 1 to client 1)",
     [](const ClientReads& reads, Clock::time_point pushed) {
         EXPECT_EQ(reads.All(), Frame(1) + Frame(2));
         // front() on an empty vector is undefined, so the test has to stop here if nothing came.
         ASSERT_FALSE(reads.reads.empty());
         EXPECT_GE(reads.reads.front().second - pushed, 300ms);
     }},
};

class NewSolFrameFault : public ::testing::TestWithParam<FrameCase> {
protected:
    // Runs even when an ASSERT left the test body early, so the server is stopped in that case
    // too.
    void TearDown() override { StopNewSolServer(m_server); }

    // Declared before the server, which is given a pointer to it, so the log is destroyed last.
    CRecordingLog m_log;
    std::unique_ptr<CBrannic_NewSol> m_server;
};

TEST_P(NewSolFrameFault, ShowsOnTheWire)
{
    const FrameCase& c = GetParam();
    FaultSelection selection;
    selection.nEvery = c.nEvery;
    selection.bSeedGiven = true;
    std::string error;
    const std::shared_ptr<CFaultPlan> plan =
        BuildFaultPlan(c.faults, selection, EFaultFront::NewsolServer, error);
    ASSERT_TRUE(plan) << error;

    m_server = std::make_unique<CBrannic_NewSol>(&m_log);
    // Port 0 lets the system choose a free port; ListenPort gives the real one once the server is
    // listening.
    m_server->m_nPort = 0;
    m_server->SetFrameFaultHook(std::make_shared<CNewsolFrameFaults>(plan));
    m_server->Start();
    ASSERT_TRUE(WaitUntil([&] { return m_server->ListenPort() != 0; }));
    CSocketHandle client = ConnectTestLoopback(m_server->ListenPort());
    ASSERT_TRUE(client.IsValid());
    // A connect can succeed before the server has accepted the client, and an event pushed in that
    // gap could miss it.
    ASSERT_TRUE(WaitUntil([&] { return m_server->ClientCount() == 1; }));

    // Taken before the first push, so the measured gap is never shorter than the real one and the
    // lower bounds in the checks hold.
    const Clock::time_point pushed = Clock::now();
    m_server->PushEvent(1);
    m_server->PushEvent(2);
    const ClientReads reads = ReadClient(client.Get(), c.nWant);
    c.check(reads, pushed);
    // Polled because the log line may be written only after the bytes have reached the client.
    ASSERT_TRUE(WaitUntil([&] { return m_log.HasMessage(c.line); }));
    EXPECT_GE(plan->Applied(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, NewSolFrameFault, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "drop every second frame" becomes
                             // "drop_every_second_frame". Case names must still differ after the
                             // replacement.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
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
    // A selection with nothing set faults every frame, so the first push is certain to be dropped.
    server->SetFrameFaultHook(std::make_shared<CNewsolFrameFaults>(
        BuildFaultPlan({"drop"}, selection, EFaultFront::NewsolServer, error)));
    server->Start();
    ASSERT_TRUE(WaitUntil([&] { return server->ListenPort() != 0; }));
    CSocketHandle client = ConnectTestLoopback(server->ListenPort());
    ASSERT_TRUE(WaitUntil([&] { return server->ClientCount() == 1; }));
    server->PushEvent(1); // dropped
    // The line proves that frame 1 has already met the hook. Taking the hook away sooner could let
    // that frame through, and the client would read it in place of frame 2.
    ASSERT_TRUE(WaitUntil([&] { return log.HasMessage("FAULT drop: the frame not sent (frame 1 to client 1)"); }));
    server->SetFrameFaultHook(nullptr);
    server->PushEvent(2);
    // 24 bytes is exactly one frame, and its being camera 2's shows that the dropped frame was not
    // sent late.
    const ClientReads reads = ReadClient(client.Get(), 24);
    EXPECT_EQ(reads.All(), Frame(2));
    StopNewSolServer(server);
}

} // namespace
