// Benchmark: 1,000 scenario HTTP steps against a local HTTP server, beside curl making the same
// 1,000 requests one after another (one curl process given all 1,000 URLs, and 1,000 curl
// processes). The server closes every connection after its answer, as the steps' client asks, so
// both open a new connection per request: like is compared with like. The steps and the single
// curl take turns and the median of the turns' ratios is shown, so a load that comes and goes on
// a shared machine weighs on both. Prints the figures (target: the steps within 1.5x of the single
// curl); not a pass/fail test.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_process.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/run/scenario_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 1000;
constexpr int kServerIoMs = 2000;
constexpr const char kAnswer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 27\r\n"
    "Connection: close\r\n\r\n{\"events\":[{\"camera\":7}]}\r\n";

// Answers every request with kAnswer and closes, on one thread, until stopped.
class CBenchHttpServer {
public:
    CBenchHttpServer()
    {
        m_hListener = TcpListen(0, true);
        m_nPort = m_hListener >= 0 ? LocalPortOf(m_hListener) : 0;
        m_hThread = std::thread([this] { Serve(); });
    }
    ~CBenchHttpServer()
    {
        m_bStop.store(true);
        m_hThread.join();
        CloseSocket(m_hListener);
    }
    uint16_t Port() const { return m_nPort; }

private:
    void Serve()
    {
        while (!m_bStop.load()) {
            pollfd entry{m_hListener, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            int client = ::accept(m_hListener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, kServerIoMs) <= 0)
                    break;
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            TcpSendAll(client, kAnswer, sizeof kAnswer - 1, kServerIoMs);
            CloseSocket(client);
        }
    }

    int m_hListener = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_hThread;
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One run of the 1,000 steps: seconds, passed count set.
double RunSteps(const Scenario& scenario, size_t& passed)
{
    CScenarioRunner runner({});
    const auto start = Clock::now();
    const ScenarioResult result = runner.Run(scenario);
    const double seconds = SecondsSince(start);
    passed = CountResults(result.vecSteps).nPassed;
    return seconds;
}

// One curl process given every URL of the config file, one request after another.
double RunOneCurl(const std::string& curl, const std::string& configPath)
{
    const auto start = Clock::now();
    RunQuietly({curl, "-s", "-K", configPath});
    return SecondsSince(start);
}

} // namespace

// http_step_rate [ROUNDS [--no-processes]]: ROUNDS (5) turns of the steps and the single curl,
// taken in turn so the machine's load weighs on both alike; the ratio is the median of each
// turn's own ratio.
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool processes = !(argc > 2 && std::string(argv[2]) == "--no-processes");
    CBenchHttpServer server;
    if (server.Port() == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/api/events?camera=7";

    std::string text = "name: bench\nsteps:\n";
    for (int i = 0; i < kRequests; ++i)
        text += "  - { name: query " + std::to_string(i) + ", http: { url: \"" + url +
                "\" }, expect: { status: 200, json: { /events/0/camera: 7 } } }\n";
    Scenario scenario;
    std::vector<std::string> problems;
    if (!ParseScenarioText(text, "bench.yaml", {}, scenario, problems)) {
        std::fprintf(stderr, "%s\n", problems.front().c_str());
        return 1;
    }

    const std::string curl = FindProgram({"curl"});
    char configPath[] = "/tmp/kestrune-bench-curl-XXXXXX";
    bool haveConfig = false;
    if (!curl.empty()) {
        const int fd = ::mkstemp(configPath);
        if (fd >= 0) {
            ::close(fd);
            std::ofstream config(configPath);
            for (int i = 0; i < kRequests; ++i)
                config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
            haveConfig = static_cast<bool>(config);
        }
    }
    std::vector<double> stepSeconds, curlSeconds, ratios;
    size_t passed = 0;
    for (int round = 0; round < rounds; ++round) {
        stepSeconds.push_back(RunSteps(scenario, passed));
        if (haveConfig) {
            curlSeconds.push_back(RunOneCurl(curl, configPath));
            ratios.push_back(curlSeconds.back() > 0 ? stepSeconds.back() / curlSeconds.back() : 0.0);
        }
    }
    if (haveConfig)
        ::unlink(configPath);
    std::printf("%d HTTP steps (GET + status + JSON Pointer check), a new connection each: median "
                "%.3f s over %d turns, %zu passed in the last\n",
                kRequests, Median(stepSeconds), rounds, passed);
    if (!haveConfig) {
        std::printf("curl not found: no comparison\n");
        return 0;
    }
    std::printf("one curl, %d URLs one after another (a new connection each): median %.3f s\n", kRequests,
                Median(curlSeconds));
    std::printf("steps / curl per turn:");
    for (const double ratio : ratios)
        std::printf(" %.2f", ratio);
    std::printf("; median %.2f (target <= 1.5)\n", Median(ratios));
    if (!processes)
        return 0;
    const auto manyStart = Clock::now();
    for (int i = 0; i < kRequests; ++i)
        RunQuietly({curl, "-s", "-o", "/dev/null", url});
    const double manyCurls = SecondsSince(manyStart);
    std::printf("%d curl processes one after another: %.3f s  (median steps / processes = %.2f)\n",
                kRequests, manyCurls, manyCurls > 0 ? Median(stepSeconds) / manyCurls : 0.0);
    return 0;
}
