// Benchmark: what the scenario runner adds to alarms. 1,000 "send idm" steps of a scenario
// against a local fake VMS that answers at once, beside the same 1,000 exchanges made directly
// through the core's alarm exchange in one loop; then a 10,000-step file for the memory figure.
// Prints the figures (target: the runner within 2x of the loop; peak memory under 64 MB); not a
// pass/fail test.

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "alarm/alarm_exchange.h"
#include "bench/support/bench_fake_vms.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/run/scenario_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteps = 1000;
constexpr int kMemorySteps = 10000;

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
    CInstantIdmVms vms;
    if (!vms.Start()) {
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
    const ResultCounts counts = CountResults(result.vecSteps);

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
                CountResults(bigResult.vecSteps).nPassed, parsedKiB / 1024.0,
                PeakRssKiB() / 1024.0);
    return 0;
}
