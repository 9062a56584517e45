// Benchmark: one NewSol bell with many connected VMS clients (10,000 by default). The clients
// live in a child process, so the bell's process holds only the bell: its resident memory with
// all of them connected, how long a push takes to reach every one of them, and the stop.
// With "c" as third argument the minimal C server (newsol_c_floor.c) takes the bell's place, for
// the floor of the same fan-out on the same machine. Not a pass/fail test.
//
//   newsol_many_clients [clients, default 10000] [pushes, default 20] [c]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/newsol_c_floor.h"
#include "bench/support/bench_figures.h"
#include "bench/support/bench_servers.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "net/descriptor_limit.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kDefaultClients = 10000;
constexpr unsigned long kDefaultPushes = 20;
constexpr int kSetupWaitMs = 120000;
constexpr int kFrameWaitMs = 10000;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool WriteAll(int hPipe, const void* data, size_t size)
{
    return ::write(hPipe, data, size) == static_cast<ssize_t>(size);
}

bool ReadAll(int hPipe, void* data, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::read(hPipe, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// What the child reports after each push: when the last client had the frame, how many had it.
struct RoundReport {
    int64_t nLastNs = 0;
    uint64_t nReceived = 0;
};

// Readers in the child: each waits on its own share of the clients in its own epoll set, edge
// triggered, so a round costs one recv per client and no epoll_ctl at all. The bench's readers
// must never be what the figure measures: a single reader that took every client out of its set
// and back each round spent three system calls per client.
constexpr unsigned kReaderThreads = 2;

struct ReaderShare {
    int hEpoll = -1;
    std::vector<int> vecSockets;
};

// Reads this share's frames of one round until each of its clients has the whole frame (or time
// is up); the arrival of its last frame and how many were right go into report.
void ReadRound(const ReaderShare& share, const std::vector<uint8_t>& expected, RoundReport& report)
{
    std::vector<uint8_t> received(share.vecSockets.size(), 0);
    std::vector<uint8_t> frames(share.vecSockets.size() * kNewSolEventFrameBytes);
    std::vector<epoll_event> events(1024);
    size_t whole = 0;
    const auto start = Clock::now();
    while (whole < share.vecSockets.size() && MsSince(start) < kFrameWaitMs) {
        const int readyCount = ::epoll_wait(share.hEpoll, events.data(), static_cast<int>(events.size()), 100);
        for (int k = 0; k < readyCount; ++k) {
            const size_t i = events[k].data.u64;
            if (received[i] >= kNewSolEventFrameBytes)
                continue;
            uint8_t* frame = frames.data() + i * kNewSolEventFrameBytes;
            // Read up to the frame's end only: the next round's frame is the next edge.
            while (received[i] < kNewSolEventFrameBytes) {
                const ssize_t got = ::recv(share.vecSockets[i], frame + received[i],
                                           kNewSolEventFrameBytes - received[i], MSG_DONTWAIT);
                if (got <= 0)
                    break;
                received[i] = static_cast<uint8_t>(received[i] + got);
            }
            if (received[i] == kNewSolEventFrameBytes) {
                ++whole;
                if (std::memcmp(frame, expected.data(), expected.size()) == 0)
                    ++report.nReceived;
                report.nLastNs = NowNs();
            }
        }
    }
}

// The child: connects the clients, then for each push says it is ready and reports when every
// client holds the frame.
int RunClients(unsigned long count, unsigned long pushes, int hFromParent, int hToParent)
{
    RaiseDescriptorLimit();
    uint16_t port = 0;
    if (!ReadAll(hFromParent, &port, sizeof port))
        return 1;
    std::vector<CSocketHandle> clients;
    clients.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        clients.emplace_back(TcpConnect("127.0.0.1", port));
        if (!clients.back().IsValid()) {
            clients.pop_back();
            break;
        }
    }
    const uint64_t connected = clients.size();
    ReaderShare shares[kReaderThreads];
    for (ReaderShare& share : shares)
        share.hEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < clients.size(); ++i) {
        ReaderShare& share = shares[i % kReaderThreads];
        epoll_event event{};
        event.events = EPOLLIN | EPOLLET;
        event.data.u64 = share.vecSockets.size();
        share.vecSockets.push_back(clients[i].Get());
        ::epoll_ctl(share.hEpoll, EPOLL_CTL_ADD, clients[i].Get(), &event);
    }
    if (!WriteAll(hToParent, &connected, sizeof connected))
        return 1;
    for (unsigned long round = 1; round <= pushes; ++round) {
        const auto frame = BuildNewSolEventFrame(static_cast<int32_t>(round));
        const std::vector<uint8_t> expected(frame.begin(), frame.end());
        RoundReport reports[kReaderThreads];
        std::vector<std::thread> readers;
        for (unsigned t = 0; t < kReaderThreads; ++t)
            readers.emplace_back(ReadRound, std::cref(shares[t]), std::cref(expected), std::ref(reports[t]));
        // Frames that arrive before a reader waits stay on its set's ready list.
        const uint8_t ready = 1;
        const bool told = WriteAll(hToParent, &ready, sizeof ready);
        for (std::thread& reader : readers)
            reader.join();
        if (!told)
            return 1;
        RoundReport report;
        for (const RoundReport& part : reports) {
            report.nReceived += part.nReceived;
            report.nLastNs = std::max(report.nLastNs, part.nLastNs);
        }
        if (!WriteAll(hToParent, &report, sizeof report))
            return 1;
    }
    uint8_t quit = 0;
    ReadAll(hFromParent, &quit, sizeof quit);
    for (ReaderShare& share : shares)
        ::close(share.hEpoll);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultClients;
    const unsigned long pushes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kDefaultPushes;
    const bool floorOnly = argc > 3 && std::strcmp(argv[3], "c") == 0;
    if (count == 0 || pushes == 0) {
        std::fprintf(stderr, "usage: newsol_many_clients [clients] [pushes]\n");
        return 2;
    }
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
        return 1;
    // Forked before any thread exists, so the child starts clean.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        ::_exit(RunClients(count, pushes, toChild[0], toParent[1]));
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    RaiseDescriptorLimit();

    const double residentIdle = ResidentMb();
    CCountingLog log;
    std::unique_ptr<CBrannic_NewSol> bell;
    NewSolCFloor* floor = nullptr;
    uint16_t port = 0;
    if (floorOnly) {
        floor = NewSolCFloorStart();
        port = floor != nullptr ? NewSolCFloorPort(floor) : 0;
    } else {
        port = StartListeningNewSol(bell, &log, kSetupWaitMs);
    }
    const char* const what = floorOnly ? "C floor" : "bell";
    auto accepted = [&] { return floorOnly ? static_cast<size_t>(NewSolCFloorClients(floor)) : bell->ClientCount(); };
    const double residentListening = ResidentMb();
    const auto connectStart = Clock::now();
    uint64_t connected = 0;
    if (port == 0 || !WriteAll(toChild[1], &port, sizeof port) || !ReadAll(toParent[0], &connected, sizeof connected)) {
        std::fprintf(stderr, "the server did not listen or the clients did not connect\n");
        return 1;
    }
    while (accepted() < connected && MsSince(connectStart) < kSetupWaitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double connectMs = MsSince(connectStart);
    const double residentConnected = ResidentMb();
    std::printf("clients: %llu of %lu connected, %zu accepted by the %s in %.0f ms\n",
                static_cast<unsigned long long>(connected), count, accepted(), what, connectMs);
    std::printf("%s process resident memory: %.1f MB before the server, %.1f MB listening, %.1f MB with "
                "the clients (target <= 64 MB)\n",
                what, residentIdle, residentListening, residentConnected);

    std::vector<double> reachMs;
    uint64_t missed = 0;
    for (unsigned long round = 1; round <= pushes; ++round) {
        uint8_t ready = 0;
        if (!ReadAll(toParent[0], &ready, sizeof ready))
            break;
        // Pushed at a varying point of the bell's idle wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round % 23));
        const int64_t pushNs = NowNs();
        if (floorOnly)
            NewSolCFloorPush(floor, static_cast<int32_t>(round));
        else
            bell->PushEvent(static_cast<int32_t>(round));
        RoundReport report;
        if (!ReadAll(toParent[0], &report, sizeof report))
            break;
        missed += connected - report.nReceived;
        reachMs.push_back(static_cast<double>(report.nLastNs - pushNs) / 1e6);
    }
    std::printf("push -> frame at all %llu clients, %zu pushes: p50 %.1f ms, max %.1f ms, frames missed %llu "
                "(target <= 200 ms)\n",
                static_cast<unsigned long long>(connected), reachMs.size(), Percentile(reachMs, 0.50),
                reachMs.empty() ? 0.0 : *std::max_element(reachMs.begin(), reachMs.end()),
                static_cast<unsigned long long>(missed));
    std::printf("%s process resident memory after the pushes: %.1f MB\n", what, ResidentMb());

    const auto stopStart = Clock::now();
    if (floorOnly)
        NewSolCFloorStop(floor);
    else
        StopNewSolServer(bell);
    std::printf("stop with %llu clients connected: %.1f ms\n", static_cast<unsigned long long>(connected),
                MsSince(stopStart));
    const uint8_t quit = 0;
    WriteAll(toChild[1], &quit, sizeof quit);
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
