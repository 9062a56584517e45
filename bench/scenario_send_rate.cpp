// Benchmark: what the scenario runner adds to alarms. 1,000 "send idm" steps of a scenario
// against a local fake VMS that answers at once, beside the same 1,000 exchanges made directly
// through the core's alarm exchange in one loop; then a 10,000-step file for the memory figure.
// Prints the figures (target: the runner within 2x of the loop; peak memory under 64 MB); not a
// pass/fail test.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "emulators/alarm_exchange.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"
#include "net/wake_event.h"
#include "scenario/scenario_reader.h"
#include "scenario/scenario_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteps = 1000;
constexpr int kMemorySteps = 10000;
// The IDM bell reads an answer until its buffer is full, so an answer that fills it ends the
// wait at once: the fake answers with exactly that many bytes.
constexpr int kAnswerBytes = 128;
constexpr int kIoWaitMs = 2000;

// A VMS on 127.0.0.1 that answers each message of a connection at once, one connection at a
// time, until stopped.
class CInstantVms {
public:
    CInstantVms() : m_hListen(TcpListen(0, true))
    {
        m_nPort = m_hListen.IsValid() ? LocalPortOf(m_hListen.Get()) : 0;
        m_thread = std::thread([this] { Serve(); });
    }
    ~CInstantVms()
    {
        m_bStop.store(true);
        m_wake.Signal();
        m_thread.join();
    }
    uint16_t Port() const { return m_nPort; }

private:
    void Serve()
    {
        const std::string answer = "OK" + std::string(kAnswerBytes - 2, '\0');
        while (!m_bStop.load()) {
            if (PollOneOrWake(m_hListen.Get(), POLLIN, m_wake.Get(), kIoWaitMs) != 1)
                continue;
            CSocketHandle client(::accept(m_hListen.Get(), nullptr, nullptr));
            if (!client.IsValid())
                continue;
            char buffer[512];
            // The call, then the stop: each answered as soon as it arrives.
            for (int message = 0; message < 2; ++message) {
                if (PollOne(client.Get(), POLLIN, kIoWaitMs) <= 0 ||
                    ::recv(client.Get(), buffer, sizeof buffer, 0) <= 0)
                    break;
                TcpSendAll(client.Get(), answer.data(), static_cast<int>(answer.size()), kIoWaitMs);
            }
            // Until the bell closes.
            while (PollOne(client.Get(), POLLIN, kIoWaitMs) > 0 && ::recv(client.Get(), buffer, sizeof buffer, 0) > 0) {
            }
        }
    }

    CSocketHandle m_hListen;
    uint16_t m_nPort = 0;
    CWakeEvent m_wake;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

std::string ScenarioText(int steps, uint16_t port)
{
    std::string text = "name: bench\ndefaults: { host: 127.0.0.1, port: " + std::to_string(port) +
                       ", camera: 1 }\nsteps:\n";
    for (int i = 0; i < steps; ++i)
        text += "  - { name: alarm " + std::to_string(i) + ", send: idm, expect: { answer_contains: OK } }\n";
    return text;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long PeakRssKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main()
{
    CInstantVms vms;
    if (vms.Port() == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }

    // The direct loop: the floor the runner is measured against.
    AlarmRequest request;
    request.eKind = EAlarmKind::Idm;
    request.strHost = "127.0.0.1";
    request.nPort = vms.Port();
    request.strCamera = "1";
    int directOk = 0;
    const auto directStart = Clock::now();
    for (int i = 0; i < kSteps; ++i)
        directOk += RunAlarmExchange(request, nullptr).bOk ? 1 : 0;
    const double direct = SecondsSince(directStart);

    Scenario scenario;
    std::vector<std::string> problems;
    const auto parseStart = Clock::now();
    if (!ParseScenarioText(ScenarioText(kSteps, vms.Port()), "bench.yaml", {}, scenario, problems)) {
        std::fprintf(stderr, "%s\n", problems.front().c_str());
        return 1;
    }
    const double parse = SecondsSince(parseStart);
    CScenarioRunner runner({});
    const auto runStart = Clock::now();
    const ScenarioResult result = runner.Run(scenario);
    const double run = SecondsSince(runStart);
    const ResultCounts counts = CountResults(result.steps);

    std::printf("%d IDM alarms against a fake VMS that answers at once\n", kSteps);
    std::printf("  direct loop:     %.3f s (%d ok)\n", direct, directOk);
    std::printf("  scenario steps:  %.3f s (%zu passed), plus %.3f s reading the file\n", run,
                counts.nPassed, parse);
    std::printf("  runner / loop:   %.2fx (target <= 2x)\n", direct > 0 ? (run + parse) / direct : 0.0);

    Scenario big;
    if (!ParseScenarioText(ScenarioText(kMemorySteps, vms.Port()), "big.yaml", {}, big, problems)) {
        std::fprintf(stderr, "%s\n", problems.front().c_str());
        return 1;
    }
    const long parsedKiB = PeakRssKiB();
    CScenarioRunner bigRunner({});
    const auto bigStart = Clock::now();
    const ScenarioResult bigResult = bigRunner.Run(big);
    std::printf("%d-step file: %.3f s, %zu passed; peak memory %.1f MB after reading it, %.1f MB after "
                "the run (target < 64 MB)\n", kMemorySteps, SecondsSince(bigStart),
                CountResults(bigResult.steps).nPassed, parsedKiB / 1024.0, PeakRssKiB() / 1024.0);
    return 0;
}
