// Benchmark: 1,000 scenario HTTP steps against a local HTTP server, beside curl making the same
// 1,000 requests one after another (one curl process given all 1,000 URLs, and 1,000 curl
// processes). The server closes every connection after its answer, so curl opens a connection
// per request as the steps do. Prints the figures (target: the steps within 1.5x of the single
// curl); not a pass/fail test.

#include <atomic>
#include <chrono>
#include <cstdio>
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
        m_thread = std::thread([this] { Serve(); });
    }
    ~CBenchHttpServer()
    {
        m_bStop.store(true);
        m_thread.join();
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
    std::thread m_thread;
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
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
    CScenarioRunner runner({});
    const auto runStart = Clock::now();
    const ScenarioResult result = runner.Run(scenario);
    const double steps = SecondsSince(runStart);
    const ResultCounts counts = CountResults(result.steps);

    const std::string curl = FindProgram({"curl"});
    double oneCurl = 0.0, manyCurls = 0.0;
    if (!curl.empty()) {
        char configPath[] = "/tmp/kestrune-bench-curl-XXXXXX";
        const int fd = ::mkstemp(configPath);
        if (fd >= 0) {
            ::close(fd);
            std::ofstream config(configPath);
            for (int i = 0; i < kRequests; ++i)
                config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
            config.close();
            const auto oneStart = Clock::now();
            RunQuietly({curl, "-s", "-K", configPath});
            oneCurl = SecondsSince(oneStart);
            ::unlink(configPath);
        }
        const auto manyStart = Clock::now();
        for (int i = 0; i < kRequests; ++i)
            RunQuietly({curl, "-s", "-o", "/dev/null", url});
        manyCurls = SecondsSince(manyStart);
    }
    std::printf("%d HTTP steps (GET + status + JSON Pointer check): %.3f s, %d passed\n", kRequests,
                steps, static_cast<int>(counts.nPassed));
    if (curl.empty()) {
        std::printf("curl not found: no comparison\n");
        return 0;
    }
    std::printf("one curl, %d URLs one after another:    %.3f s  (steps / curl = %.2f, target <= 1.5)\n",
                kRequests, oneCurl, oneCurl > 0 ? steps / oneCurl : 0.0);
    std::printf("%d curl processes one after another:    %.3f s  (steps / curl = %.2f)\n", kRequests,
                manyCurls, manyCurls > 0 ? steps / manyCurls : 0.0);
    return 0;
}
