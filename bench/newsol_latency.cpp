// Benchmark: how long a raised NewSol event takes to reach 100 connected clients as a frame,
// how many frames go missing, and how long the stop sequence takes with 100 clients connected.
// Prints the figures; not a pass/fail test.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "emulators/log_target.h"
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

// Counts lines and drops them: the log never slows the server down.
class CCountingLog : public CLogList {
public:
    void AddLine(const std::string&) override { ++m_nLines; }
    std::atomic<size_t> m_nLines{0};
};

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * (values.size() - 1) + 0.5));
    return values[index];
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main()
{
    CCountingLog log;
    std::unique_ptr<CBrannic_NewSol> server;
    StartNewSolServer(server, 0, &log);
    const auto setupStart = Clock::now();
    while (server->ListenPort() == 0 && MsSince(setupStart) < kSetupWaitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint16_t port = server->ListenPort();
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
        std::vector<size_t> received(kClients, 0);
        std::vector<uint8_t> buffers(kClients * kNewSolEventFrameBytes);
        size_t complete = 0;
        const auto start = Clock::now();
        RaiseNewSolEvent(server.get(), event);
        while (complete < kClients && MsSince(start) < kFrameWaitMs) {
            std::vector<pollfd> fds;
            std::vector<size_t> which;
            for (size_t i = 0; i < kClients; ++i) {
                if (received[i] < kNewSolEventFrameBytes) {
                    fds.push_back({clients[i].Get(), POLLIN, 0});
                    which.push_back(i);
                }
            }
            if (::poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            for (size_t k = 0; k < fds.size(); ++k) {
                if (fds[k].revents == 0)
                    continue;
                const size_t i = which[k];
                uint8_t* into = buffers.data() + i * kNewSolEventFrameBytes;
                const ssize_t count = ::recv(fds[k].fd, into + received[i],
                                             kNewSolEventFrameBytes - received[i], MSG_DONTWAIT);
                if (count <= 0)
                    continue;
                received[i] += static_cast<size_t>(count);
                if (received[i] == kNewSolEventFrameBytes) {
                    ++complete;
                    if (std::memcmp(into, expected.data(), expected.size()) == 0)
                        latencies.push_back(MsSince(start));
                    else
                        ++lost; // a wrong frame counts as lost
                }
            }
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
