// Benchmark: how many IDM alarms a second the load engine sustains against a local fake VMS that
// answers at once, compared with a minimal C loop doing the same exchange in the same run (the
// loopback floor); how closely an open-loop rate keeps its schedule, beside a bare thread
// sleeping to the same schedule (the machine's wake-up floor); and whether memory stays flat as
// alarms add up. Prints the figures; not a pass/fail test.
//
//   load_throughput [ALARMS [RATE_SECONDS [MEMORY_ALARMS]]]
//   defaults: 50000 alarms per throughput run, a 1000/s run of 30 s, 500000 alarms for memory.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_fake_vms.h"
#include "alarm/alarm_exchange.h"
#include "emulators/idm_networks.h"
#include "load/latency_histogram.h"
#include "load/load_clock.h"
#include "load/load_runner.h"

namespace {

// Alarms of the brief-answer runs, all in flight at once.
constexpr int kBriefAlarms = 64;

using Clock = std::chrono::steady_clock;

constexpr int kConcurrency = 16;


// The loopback floor: the same exchange (connect, call, answer, stop, answer, close) with plain
// blocking sockets, no emulator, no log, no figures. True when all of it went through.
bool MinimalIdmExchange(const sockaddr_in& target, const std::string& call, const std::string& stop)
{
    const int hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return false;
    char answer[kIdmAnswerCapacity];
    const bool ok =
        ::connect(hSocket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::send(hSocket, call.data(), call.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(call.size()) &&
        ::recv(hSocket, answer, sizeof answer, MSG_WAITALL) == static_cast<ssize_t>(sizeof answer) &&
        ::send(hSocket, stop.data(), stop.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(stop.size()) &&
        ::recv(hSocket, answer, sizeof answer, MSG_WAITALL) == static_cast<ssize_t>(sizeof answer);
    ::close(hSocket);
    return ok;
}

double MinimalLoopRate(uint16_t port, long long alarms, long long& failures)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(port);
    const std::string call = BuildIdmEventMessage(1);
    const std::string stop = BuildIdmStopMessage();
    std::atomic<long long> next{0};
    std::atomic<long long> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kConcurrency; ++t) {
        threads.emplace_back([&] {
            while (next.fetch_add(1) < alarms) {
                if (!MinimalIdmExchange(target, call, stop))
                    failed.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    failures = failed.load();
    return static_cast<double>(alarms) / std::chrono::duration<double>(Clock::now() - start).count();
}

LoadFigures RunEngine(uint16_t port, const LoadPlan& plan)
{
    CLoadRunner runner(plan, BenchIdmRequest(port), CameraRange(), AddressRange(), nullptr);
    return runner.Run();
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The floor of start lateness on this machine right now: one thread that does nothing but sleep
// to the same schedule (1000 deadlines a second) through the same clock, as prepared as a paced
// worker, and records how late each wake-up is. What the engine adds is the difference.
void SleeperFloor(long long seconds, CLatencyHistogram& lateness)
{
    CSteadyLoadClock clock;
    std::thread sleeper([&] {
        clock.PrepareSleeper();
        const std::atomic<bool> never{false};
        const auto start = Clock::now();
        for (long long i = 0; i < seconds * 1000; ++i) {
            const auto due = start + std::chrono::milliseconds(i);
            clock.SleepUntil(due, never);
            lateness.Record(Clock::now() - due);
        }
    });
    sleeper.join();
}

double Ms(std::chrono::nanoseconds value)
{
    return static_cast<double>(value.count()) / 1e6;
}

void PrintFigures(const char* title, const LoadFigures& figures)
{
    std::printf("%s\n%s\n", title, FormatLoadFigures(figures).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const long long alarms = argc > 1 ? std::atoll(argv[1]) : 50000;
    const long long rateSeconds = argc > 2 ? std::atoll(argv[2]) : 30;
    const long long memoryAlarms = argc > 3 ? std::atoll(argv[3]) : 500000;

    CInstantIdmVms vms;
    if (!vms.Start()) {
        std::printf("could not start the fake VMS\n");
        return 1;
    }

    // A VMS that answers briefly, as a real one does: the bell waits out each 2 s answer wait,
    // so the exchange takes 4 s while the VMS's answer latency stays a fraction of a millisecond.
    // Both figures, with the bell's full wait and with the wait ended at the first bytes.
    {
        CInstantIdmVms briefVms;
        if (briefVms.Start(true)) {
            LoadPlan briefPlan;
            briefPlan.nCount = kBriefAlarms;
            briefPlan.nConcurrency = kBriefAlarms;
            for (const EIdmAnswerWait wait : {EIdmAnswerWait::Full, EIdmAnswerWait::First}) {
                AlarmRequest request = BenchIdmRequest(briefVms.Port());
                request.eAnswerWait = wait;
                CLoadRunner runner(briefPlan, request, CameraRange(), AddressRange(), nullptr);
                const std::string title = std::string("brief answers, answer wait ") +
                                          AnswerWaitName(wait) + ", " + std::to_string(kBriefAlarms) +
                                          " alarms at once:";
                PrintFigures(title.c_str(), runner.Run());
            }
            std::printf("\n");
        }
    }

    // Throughput: the engine and the floor, twice each, alternating, so a busy moment of the
    // machine does not favour one of them.
    LoadPlan plan;
    plan.nCount = static_cast<uint64_t>(alarms);
    plan.nConcurrency = kConcurrency;
    double bestEngine = 0;
    double bestFloor = 0;
    LoadFigures engineFigures;
    for (int round = 0; round < 2; ++round) {
        long long floorFailures = 0;
        const double floorRate = MinimalLoopRate(vms.Port(), alarms, floorFailures);
        const LoadFigures figures = RunEngine(vms.Port(), plan);
        std::printf("round %d: minimal C loop %.0f alarms/s (%lld failed), engine %.0f alarms/s "
                    "(%llu failed), p99 %.3f ms\n",
                    round + 1, floorRate, floorFailures, figures.nAchievedRate,
                    static_cast<unsigned long long>(figures.nFailed), Ms(figures.durLatencyP99));
        bestFloor = std::max(bestFloor, floorRate);
        if (figures.nAchievedRate > bestEngine) {
            bestEngine = figures.nAchievedRate;
            engineFigures = figures;
        }
    }
    PrintFigures("\nengine, IDM, concurrency 16 (best round):", engineFigures);
    std::printf("engine / minimal C loop: %.2f\n\n", bestEngine / bestFloor);

    // Open-loop rate: 1000 starts a second for rateSeconds.
    LoadPlan ratePlan;
    ratePlan.nRateCount = 1000;
    ratePlan.durRun = std::chrono::seconds(rateSeconds);
    ratePlan.nConcurrency = kConcurrency;
    const LoadFigures rateFigures = RunEngine(vms.Port(), ratePlan);
    PrintFigures("rate 1000/s:", rateFigures);
    const double asked = 1000.0 * static_cast<double>(rateSeconds);
    std::printf("started %llu of %.0f asked (%+.2f %%), start lateness p99 %.3f ms\n",
                static_cast<unsigned long long>(rateFigures.nStarted), asked,
                (static_cast<double>(rateFigures.nStarted) - asked) * 100.0 / asked,
                Ms(rateFigures.durLatenessP99));
    CLatencyHistogram floor;
    SleeperFloor(rateSeconds, floor);
    std::printf("bare sleeper on the same schedule: lateness p50 %.3f ms, p99 %.3f ms, max %.3f ms; "
                "engine p99 / sleeper p99: %.2f\n\n",
                Ms(floor.Percentile(0.50)), Ms(floor.Percentile(0.99)), Ms(floor.Max()),
                floor.Percentile(0.99).count() > 0
                    ? static_cast<double>(rateFigures.durLatenessP99.count()) /
                          static_cast<double>(floor.Percentile(0.99).count())
                    : 0.0);

    // Memory: resident size after a tenth of the alarms and after all of them.
    LoadPlan memoryPlan;
    memoryPlan.nConcurrency = kConcurrency;
    memoryPlan.nCount = static_cast<uint64_t>(memoryAlarms / 10);
    RunEngine(vms.Port(), memoryPlan);
    const long afterTenth = ResidentKb();
    memoryPlan.nCount = static_cast<uint64_t>(memoryAlarms);
    const LoadFigures memoryFigures = RunEngine(vms.Port(), memoryPlan);
    const long afterAll = ResidentKb();
    std::printf("memory: %ld KB resident after %lld alarms, %ld KB after %llu more (%llu failed)\n",
                afterTenth, memoryAlarms / 10, afterAll,
                static_cast<unsigned long long>(memoryFigures.nStarted),
                static_cast<unsigned long long>(memoryFigures.nFailed));
    return 0;
}
