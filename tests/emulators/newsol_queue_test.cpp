// The NewSol bell's frame queues: every push reaches every client in order, and a client that
// does not read is closed without holding up the others.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "config/hex_text.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

namespace {

constexpr int kClientWaitMs = 5000;

std::vector<uint8_t> EventFrame(int32_t camera)
{
    const auto frame = BuildNewSolEventFrame(camera);
    return std::vector<uint8_t>(frame.begin(), frame.end());
}

// A loopback client of the bell; receiveBuffer > 0 shrinks its receive buffer before it
// connects, so the kernel holds little for a client that does not read.
CSocketHandle ConnectClient(uint16_t port, int receiveBuffer = 0)
{
    CSocketHandle client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client.IsValid())
        return client;
    if (receiveBuffer > 0)
        ::setsockopt(client.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        client.Close();
    return client;
}

std::string LocalEndpoint(int hSocket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Everything the client receives until the bell closes the connection (or the wait runs out).
std::vector<uint8_t> ReadUntilClosed(int hSocket)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        if (PollOne(hSocket, POLLIN, kClientWaitMs) <= 0)
            return bytes;
        const ssize_t received = ::recv(hSocket, chunk, sizeof chunk, 0);
        if (received <= 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + received);
    }
}

class NewSolQueueTest : public ::testing::Test {
protected:
    // A bell whose clients may each have queueFrames frames waiting.
    void StartBell(size_t queueFrames)
    {
        m_pServer = std::make_unique<CBrannic_NewSol>(&m_log, queueFrames);
        m_pServer->m_nPort = 0;
        m_pServer->Start();
        ASSERT_TRUE(WaitUntil([&] { return m_pServer->ListenPort() != 0; }));
    }
    void TearDown() override { StopNewSolServer(m_pServer); }

    // Connects a client and waits until the bell lists it; returns its worker's name.
    std::string Accept(CSocketHandle& client, int receiveBuffer = 0)
    {
        const size_t before = m_pServer->ClientCount();
        client = ConnectClient(m_pServer->ListenPort(), receiveBuffer);
        if (!client.IsValid() || !WaitUntil([&] { return m_pServer->ClientCount() > before; }))
            return std::string();
        int socketNumber = -1;
        for (const std::string& message : m_log.Messages())
            std::sscanf(message.c_str(), "[127.0.0.1 : sock=%d] connected..", &socketNumber);
        return "newsol-worker[" + std::to_string(socketNumber) + "]";
    }

    // The cameras of the SENT lines of one worker, in log order (the camera line follows each).
    std::vector<int32_t> SentCameras(const std::string& worker) const
    {
        const std::string prefix = "SENT[" + worker + "]: ";
        const std::vector<std::string> messages = m_log.Messages();
        std::vector<int32_t> cameras;
        for (size_t i = 0; i + 1 < messages.size(); ++i) {
            int camera = 0;
            if (messages[i].compare(0, prefix.size(), prefix) == 0 &&
                std::sscanf(messages[i + 1].c_str(), "  - Event Trigger Camera[%d]", &camera) == 1 &&
                messages[i].substr(prefix.size()) ==
                    HexEncode(EventFrame(camera).data(), kNewSolEventFrameBytes, EHexCase::Upper, ' ', true))
                cameras.push_back(camera);
        }
        return cameras;
    }

    CRecordingLog m_log;
    std::unique_ptr<CBrannic_NewSol> m_pServer;
};

TEST_F(NewSolQueueTest, BackToBackPushesReachEveryClientWholeAndInOrder)
{
    StartBell(kNewSolClientQueueFrames);
    CSocketHandle first, second;
    const std::string firstName = Accept(first);
    const std::string secondName = Accept(second);
    ASSERT_FALSE(firstName.empty());
    ASSERT_FALSE(secondName.empty());

    // As fast as a script types them, with no wait for any frame to leave.
    constexpr int32_t kPushes = 2000;
    std::vector<uint8_t> expected;
    std::vector<int32_t> cameras;
    for (int32_t camera = 1; camera <= kPushes; ++camera) {
        const NewSolPushOutcome outcome = RaiseNewSolEvent(m_pServer.get(), camera);
        ASSERT_EQ(outcome.nQueued, 2u) << "push " << camera;
        ASSERT_EQ(outcome.nTooSlow, 0u);
        const auto frame = EventFrame(camera);
        expected.insert(expected.end(), frame.begin(), frame.end());
        cameras.push_back(camera);
    }
    for (CSocketHandle* client : {&first, &second}) {
        std::vector<uint8_t> received(expected.size());
        ASSERT_EQ(TcpRecv(client->Get(), received.data(), static_cast<int>(received.size()), kClientWaitMs),
                  static_cast<int>(received.size()));
        EXPECT_EQ(received, expected);
    }
    // Each frame is logged once per client, in the order it went out.
    ASSERT_TRUE(WaitUntil([&] { return SentCameras(secondName).size() >= cameras.size(); }));
    EXPECT_EQ(SentCameras(firstName), cameras);
    EXPECT_EQ(SentCameras(secondName), cameras);
    for (const NewSolClientInfo& client : m_pServer->Clients())
        EXPECT_EQ(client.nFramesSent, static_cast<uint64_t>(kPushes));
    // Nothing more than what was pushed.
    uint8_t extra = 0;
    EXPECT_EQ(TcpRecv(first.Get(), &extra, 1, 200), 0);
}

TEST_F(NewSolQueueTest, ClientThatDoesNotReadIsClosedWhileTheReaderGetsEveryFrame)
{
    constexpr size_t kQueueFrames = 64;
    StartBell(kQueueFrames);
    CSocketHandle reader, idle;
    const std::string readerName = Accept(reader);
    const std::string idleName = Accept(idle, 4096);
    ASSERT_FALSE(readerName.empty());
    ASSERT_FALSE(idleName.empty());
    const std::string idlePeer = LocalEndpoint(idle.Get());

    // The reader takes each batch of frames before the next batch is pushed, so its queue never
    // fills and only the idle client falls behind: first the kernel's buffers fill, then its
    // queue; the push that finds it full closes it.
    constexpr int32_t kBatch = kQueueFrames / 2;
    constexpr int32_t kMostPushes = 1000000;
    int32_t closingPush = 0;
    for (int32_t first = 1; first <= kMostPushes && closingPush == 0; first += kBatch) {
        std::vector<uint8_t> expected;
        for (int32_t camera = first; camera < first + kBatch; ++camera) {
            const NewSolPushOutcome outcome = RaiseNewSolEvent(m_pServer.get(), camera);
            const bool idleListed = closingPush == 0 && outcome.nTooSlow == 0;
            ASSERT_EQ(outcome.nQueued, idleListed ? 2u : 1u) << "push " << camera;
            if (outcome.nTooSlow == 1)
                closingPush = camera;
            const auto frame = EventFrame(camera);
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
        std::vector<uint8_t> received(expected.size());
        ASSERT_EQ(TcpRecv(reader.Get(), received.data(), static_cast<int>(received.size()), kClientWaitMs),
                  static_cast<int>(received.size()));
        ASSERT_EQ(received, expected) << "batch from " << first;
    }
    ASSERT_GT(closingPush, 0) << "the idle client was never closed";

    // The line names the client and every frame it did not take: a full queue and this one.
    const std::string line = "client " + idlePeer + " too slow: " + std::to_string(kQueueFrames + 1) +
                             " frames not sent, connection closed";
    EXPECT_TRUE(m_log.HasMessage(line));
    ASSERT_TRUE(WaitUntil([&] { return m_log.HasMessage("Delete worker " + idleName); }));
    EXPECT_EQ(m_pServer->ClientCount(), 1u);

    // The idle client got the frames before those, whole and in order, then the close.
    const std::vector<uint8_t> got = ReadUntilClosed(idle.Get());
    const size_t whole = got.size() / kNewSolEventFrameBytes;
    EXPECT_EQ(whole, static_cast<size_t>(closingPush) - (kQueueFrames + 1));
    for (size_t i = 0; i < got.size(); ++i) {
        const auto frame = BuildNewSolEventFrame(static_cast<int32_t>(i / kNewSolEventFrameBytes + 1));
        ASSERT_EQ(got[i], frame[i % kNewSolEventFrameBytes]) << "byte " << i;
    }

    // The reader goes on getting every frame; the closed client is no longer counted.
    for (int32_t camera = closingPush + 1; camera <= closingPush + 10; ++camera) {
        EXPECT_EQ(RaiseNewSolEvent(m_pServer.get(), camera).nQueued, 1u);
        std::vector<uint8_t> frame(kNewSolEventFrameBytes);
        ASSERT_EQ(TcpRecv(reader.Get(), frame.data(), static_cast<int>(frame.size()), kClientWaitMs),
                  static_cast<int>(frame.size()));
        EXPECT_EQ(frame, EventFrame(camera));
    }
    const std::vector<std::string> messages = m_log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1);
}

} // namespace
