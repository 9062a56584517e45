// Benchmark: 1,000 VMS clients connect to the NewSol server at the same moment (as a VMS that
// restarts with all its channels does). Prints how long until every one is accepted, and how
// long until every one holds the next event frame, from the burst and from the raise.
// Not a pass/fail test.
//
//   newsol_burst [clients, default 1000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "bench/support/bench_figures.h"
#include "bench/support/bench_frames.h"
#include "bench/support/bench_servers.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "net/descriptor_limit.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDefaultClients = 1000;
constexpr int kSetupWaitMs = 10000;
constexpr int kFrameWaitMs = 10000;
constexpr int32_t kCamera = 1234;

} // namespace

int main(int argc, char** argv)
{
    const size_t clientCount = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : kDefaultClients;
    // Each client costs this process three descriptors (its socket, the accepted socket and the
    // worker's wake-up descriptor).
    const size_t limit = RaiseDescriptorLimit();
    if (limit < clientCount * 3 + 64) {
        std::fprintf(stderr, "descriptor limit %zu is too low for %zu clients\n", limit, clientCount);
        return 1;
    }

    CCountingLog log;
    std::unique_ptr<CBrannic_NewSol> server;
    const uint16_t port = StartListeningNewSol(server, &log, kSetupWaitMs);
    if (port == 0) {
        std::fprintf(stderr, "the server did not listen\n");
        return 1;
    }
    // Let the server settle into its idle wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<CSocketHandle> clients;
    clients.reserve(clientCount);
    const auto burstStart = Clock::now();
    for (size_t i = 0; i < clientCount; ++i) {
        CSocketHandle client(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!client.IsValid()) {
            std::fprintf(stderr, "client %zu: no socket\n", i);
            return 1;
        }
        ::connect(client.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
        clients.push_back(std::move(client));
    }
    const double connectMs = MsSince(burstStart);
    while (server->WorkerCount() < clientCount && MsSince(burstStart) < kSetupWaitMs)
        std::this_thread::yield();
    const double acceptMs = MsSince(burstStart);
    const size_t accepted = server->WorkerCount();

    // The next event after the burst.
    const auto raiseStart = Clock::now();
    RaiseNewSolEvent(server.get(), kCamera);
    const auto expected = BuildNewSolEventFrame(kCamera);
    CFrameCollector collector(clientCount, kNewSolEventFrameBytes);
    size_t complete = 0;
    size_t wrong = 0;
    double lastFrameMs = 0.0;
    while (!collector.AllDone() && MsSince(raiseStart) < kFrameWaitMs) {
        collector.Step(clients, 10, [&](size_t, const uint8_t* frame, bool closed) {
            // A closed connection counts as wrong and is never retried.
            if (!closed && std::memcmp(frame, expected.data(), expected.size()) == 0) {
                ++complete;
                lastFrameMs = MsSince(raiseStart);
            } else {
                ++wrong;
            }
        });
    }
    const double burstToFramesMs = acceptMs + lastFrameMs;

    const auto stopStart = Clock::now();
    StopNewSolServer(server);
    const double stopMs = MsSince(stopStart);

    std::printf("NewSol connection burst: %zu clients connecting at once (descriptor limit %zu)\n",
                clientCount, limit);
    std::printf("  connects issued in %.1f ms; accepted %zu of %zu, all by %.1f ms after the burst\n",
                connectMs, accepted, clientCount, acceptMs);
    std::printf("  next event frame: %zu of %zu clients (%zu wrong or closed), last %.1f ms after the raise\n",
                complete, clientCount, wrong, lastFrameMs);
    std::printf("  burst to last frame: %.1f ms (target: all within 1000 ms)\n", burstToFramesMs);
    std::printf("  stop sequence with %zu clients connected: %.1f ms\n", accepted, stopMs);
    std::printf("(log lines written: %zu)\n", log.m_nLines.load());
    return 0;
}
