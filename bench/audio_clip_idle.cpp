// Benchmark: the audio-clip server with many idle connections open (port scanners, health
// checks, a VMS that connects early). Prints how long a normal list request takes with 0, 50
// and 1,000 (or the given count) idle connections in front of it, and the process's memory.
// Not a pass/fail test.
//
//   audio_clip_idle [most idle connections, default 1000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_figures.h"
#include "bench/support/bench_net.h"
#include "config/default_settings.h"
#include "http/audio_clip.h"
#include "http/http_server.h"
#include "net/descriptor_limit.h"
#include "net/socket_util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDefaultIdle = 1000;
constexpr int kListenWaitMs = 5000;
constexpr int kReplyWaitMs = 10000;
constexpr int kRequestsPerStep = 20;
constexpr const char* kRequest = "GET /audioclip/list.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Milliseconds for one list request on its own connection, until the server's close; negative
// when it failed.
double TimedRequest(uint16_t port)
{
    const auto start = Clock::now();
    return PlainHttpRequestOk(port, kRequest, kReplyWaitMs) ? MsSince(start) : -1.0;
}

void MeasureStep(uint16_t port, size_t idleCount)
{
    std::vector<double> times;
    size_t failed = 0;
    for (int i = 0; i < kRequestsPerStep; ++i) {
        const double ms = TimedRequest(port);
        if (ms < 0)
            ++failed;
        else
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0.0 : times[times.size() / 2];
    const double worst = times.empty() ? 0.0 : times.back();
    std::printf("  %5zu idle connections: list request median %.2f ms, max %.2f ms, failed %zu of %d; "
                "memory %.1f MB\n",
                idleCount, median, worst, failed, kRequestsPerStep, ResidentMb());
}

} // namespace

int main(int argc, char** argv)
{
    const size_t most = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : kDefaultIdle;
    const size_t limit = RaiseDescriptorLimit();
    if (limit < most * 2 + 64) {
        std::fprintf(stderr, "descriptor limit %zu is too low for %zu idle connections\n", limit, most);
        return 1;
    }
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(kDefaultHttpAudioClips, clips);
    CBrannic_HttpServer server(nullptr);
    server.m_nPort = 0;
    server.SetAudioClips(clips);
    server.Start();
    if (!server.WaitForListening(kListenWaitMs)) {
        std::fprintf(stderr, "the audio-clip server did not listen\n");
        return 1;
    }
    const uint16_t port = server.GetListenPort();

    std::printf("Audio-clip server with idle connections (the server's read time-out is %d ms; "
                "the idle ones are opened just before each step)\n",
                kHttpServerReadTimeoutMs);
    std::vector<CSocketHandle> idle;
    for (size_t step : {size_t{0}, size_t{50}, most}) {
        if (step > most)
            continue;
        // Fresh idle connections, so none has timed out yet when the requests run.
        idle.clear();
        // Let the server close the previous step's connections before counting memory again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (size_t i = 0; i < step; ++i) {
            idle.emplace_back(ConnectLoopback(port));
            if (!idle.back().IsValid()) {
                std::fprintf(stderr, "idle connection %zu failed\n", i);
                return 1;
            }
        }
        MeasureStep(port, step);
    }
    idle.clear();
    server.Stop();
    server.WaitForEnd(5);
    return 0;
}
