// Benchmark: how long a raised NewSol event takes to reach 100 connected clients as a frame,
// how many frames go missing, and how long the stop sequence takes with 100 clients connected.
// Prints the figures; not a pass/fail test.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "bench/support/bench_figures.h"
#include "bench/support/bench_frames.h"
#include "bench/support/bench_servers.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kClients = 100;
constexpr int kEvents = 50;
constexpr int kFrameWaitMs = 3000;
constexpr int kSetupWaitMs = 30000;

} // namespace

int main()
{
    CCountingLog log;
    std::unique_ptr<CBrannic_NewSol> server;
    const uint16_t port = StartListeningNewSol(server, &log, kSetupWaitMs);
    const auto setupStart = Clock::now();
    if (port == 0) {
        std::fprintf(stderr, "the server did not listen\n");
        return 1;
    }

    // Let the server settle into its idle wait, then time each connection from the client's
    // connect to the worker being in the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::vector<double> acceptLatencies;
    std::vector<CSocketHandle> clients;
    for (size_t i = 0; i < kClients; ++i) {
        const auto connectStart = Clock::now();
        clients.emplace_back(TcpConnect("127.0.0.1", port));
        if (!clients.back().IsValid()) {
            std::fprintf(stderr, "client %zu could not connect\n", i);
            return 1;
        }
        // One at a time, so the small accept queue never overflows while the machine is busy.
        while (server->WorkerCount() <= i && MsSince(setupStart) < kSetupWaitMs)
            std::this_thread::yield();
        acceptLatencies.push_back(MsSince(connectStart));
        // A pause, so the next connection arrives while the server waits idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * i % 37));
    }
    while (server->WorkerCount() < kClients && MsSince(setupStart) < kSetupWaitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (server->WorkerCount() < kClients) {
        std::fprintf(stderr, "only %zu workers\n", server->WorkerCount());
        return 1;
    }

    std::vector<double> latencies;
    size_t lost = 0;
    for (int event = 1; event <= kEvents; ++event) {
        // Raised at a varying point of the server's and workers' idle waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * event % 97));
        const auto expected = BuildNewSolEventFrame(event);
        CFrameCollector collector(kClients, kNewSolEventFrameBytes);
        size_t complete = 0;
        const auto start = Clock::now();
        RaiseNewSolEvent(server.get(), event);
        while (!collector.AllDone() && MsSince(start) < kFrameWaitMs) {
            collector.Step(clients, 10, [&](size_t, const uint8_t* frame, bool closed) {
                if (closed)
                    return; // counted as lost below
                ++complete;
                if (std::memcmp(frame, expected.data(), expected.size()) == 0)
                    latencies.push_back(MsSince(start));
                else
                    ++lost; // a wrong frame counts as lost
            });
        }
        lost += kClients - complete;
    }

    const auto stopStart = Clock::now();
    StopNewSolServer(server);
    const double stopMs = MsSince(stopStart);

    std::printf("NewSol connect-to-accept time, %zu connections arriving while the server is idle\n",
                kClients);
    std::printf("  p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(acceptLatencies, 0.50),
                Percentile(acceptLatencies, 0.99),
                *std::max_element(acceptLatencies.begin(), acceptLatencies.end()));
    std::printf("NewSol event-to-frame latency, %zu clients, %d events (%zu frames expected)\n",
                kClients, kEvents, kClients * kEvents);
    std::printf("  p50 %.1f ms, p99 %.1f ms, max %.1f ms, frames lost %zu\n", Percentile(latencies, 0.50),
                Percentile(latencies, 0.99), latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
                lost);
    std::printf("Stop sequence with %zu clients connected: %.1f ms\n", kClients, stopMs);
    std::printf("(log lines written: %zu)\n", log.m_nLines.load());
    return 0;
}
