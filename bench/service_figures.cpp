// The lab service's figures: a start with 1,000 bells defined (500 NewSol bells listening), the
// bell list with 1,000 bells, single alarms against a VMS that answers at once at 200 requests a
// second (without and with ten dashboards reading the event stream while the bells log 10,000
// lines a second, taking turns), and a kill -9 in the middle of bell creations (every bell
// answered 201 must be there after the restart).
//   service_figures [CREATIONS]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/file_replace.h"
#include "emulators/log_target.h"
#include "service/api_server.h"
#include "service/service_log.h"
#include "support/bench_fake_vms.h"
#include "support/bench_figures.h"
#include "support/bench_net.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kNewSolBells = 500;
constexpr int kClientBells = 500;
constexpr int kFirstNewSolPort = 35000;
constexpr int kAlarms = 2000;
// The alarms without and with the dashboards take turns in blocks, so a load that comes and goes
// on a shared machine weighs on both alike.
constexpr int kAlarmTurns = 4;
constexpr auto kAlarmSpacing = std::chrono::milliseconds(5); // 200 requests a second
constexpr int kListRequests = 200;
constexpr int kDashboards = 10;
constexpr int kLogLinesPerSecond = 10000;

// Single alarms at 200 a second through client; their request latencies in ms.
std::vector<double> AlarmLatencies(httplib::Client& client, const std::string& path, int& failed,
                                   int alarms = kAlarms)
{
    std::vector<double> alarmMs;
    auto due = Clock::now();
    for (int i = 0; i < alarms; ++i) {
        std::this_thread::sleep_until(due);
        due += kAlarmSpacing;
        const auto t = Clock::now();
        const auto result = client.Post(path, "", "application/json");
        alarmMs.push_back(MsSince(t));
        failed += !result || result->status != 200 || !Json::parse(result->body)["ok"].get<bool>();
    }
    return alarmMs;
}

std::string TempFolder()
{
    char name[] = "/tmp/kestrune-service-bench.XXXXXX";
    return ::mkdtemp(name) != nullptr ? std::string(name) : std::string();
}

// A kill -9 while bells are being created: the child serves, the parent creates until half the
// creations were answered, kills it, and a new service over the same state must hold every one.
void KillDuringCreations(int creations)
{
    const std::string state = TempFolder();
    const uint16_t port = FreeLoopbackPort();
    const pid_t child = ::fork();
    if (child == 0) {
        ServiceOptions options;
        options.nPort = port;
        options.strStateFolder = state;
        CServiceApi service(options, nullptr);
        std::string problem;
        if (!service.Start(problem))
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1, 0);
    std::vector<std::string> answered;
    const auto start = Clock::now();
    while (MsSince(start) < 5000 && !client.Get("/healthz")) {
    }
    // A second client keeps the kill off the requests' own thread.
    std::thread killer;
    for (int i = 0; i < creations; ++i) {
        const auto result = client.Post("/api/v1/bells",
                                        R"({"kind":"itg","host":"127.0.0.1","port":9,"camera":)" +
                                            std::to_string(i % 65536) + "}",
                                        "application/json");
        if (!result)
            break;
        if (result->status == 201)
            answered.push_back(Json::parse(result->body)["id"]);
        if (i == creations / 2)
            killer = std::thread([child] { ::kill(child, SIGKILL); });
    }
    if (killer.joinable())
        killer.join();
    ::waitpid(child, nullptr, 0);

    ServiceOptions options;
    options.nPort = 0;
    options.strStateFolder = state;
    CServiceApi again(options, nullptr);
    std::string problem;
    again.Start(problem);
    httplib::Client check("127.0.0.1", again.Port());
    std::set<std::string> kept;
    if (const auto list = check.Get("/api/v1/bells"))
        for (const Json& bell : Json::parse(list->body))
            kept.insert(bell["id"].get<std::string>());
    size_t lost = 0;
    for (const std::string& id : answered)
        lost += kept.count(id) == 0 ? 1 : 0;
    std::printf("kill -9 during %d creations: %zu answered 201 before the kill, %zu kept after the "
                "restart, %zu of the answered lost\n",
                creations, answered.size(), kept.size(), lost);
    again.Stop();
    std::system(("rm -rf " + state).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const int creations = argc > 1 ? std::atoi(argv[1]) : 1000;
    // First, before this process starts any thread of its own.
    KillDuringCreations(creations);

    CInstantIdmVms vms;
    if (!vms.Start())
        return 1;
    const std::string state = TempFolder();
    Json bells = Json::array();
    for (int i = 0; i < kNewSolBells; ++i)
        bells.push_back(Json{{"id", "b" + std::to_string(i + 1)},
                             {"keys", {{"kind", "newsol"}, {"port", kFirstNewSolPort + i}}},
                             {"running", true}});
    for (int i = 0; i < kClientBells; ++i)
        bells.push_back(Json{{"id", "b" + std::to_string(kNewSolBells + i + 1)},
                             {"keys", {{"kind", "idm"}, {"host", "127.0.0.1"}, {"port", vms.Port()}, {"camera", 1}}},
                             {"running", true}});
    ReplaceFileContents(state + "/bells.json",
                        Json{{"format", 1}, {"next_id", kNewSolBells + kClientBells + 1}, {"bells", bells}}.dump());

    const double rssBefore = ResidentMb();
    const auto start = Clock::now();
    ServiceOptions options;
    options.nPort = 0;
    options.strStateFolder = state;
    CServiceApi service(options, std::make_shared<CServiceLog>(nullptr));
    std::string problem;
    if (!service.Start(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    const double startMs = MsSince(start);
    std::printf("start with %d bells (%d NewSol listening): %.0f ms, resident memory %.1f MB (%.1f MB before)\n",
                kNewSolBells + kClientBells, kNewSolBells, startMs, ResidentMb(), rssBefore);

    httplib::Client client("127.0.0.1", service.Port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> listMs;
    for (int i = 0; i < kListRequests; ++i) {
        const auto t = Clock::now();
        const auto result = client.Get("/api/v1/bells");
        if (!result || result->status != 200)
            return 1;
        listMs.push_back(MsSince(t));
    }
    std::printf("GET /api/v1/bells with %d bells (%d requests): p50 %.2f ms, p90 %.2f ms, p99 %.2f ms\n",
                kNewSolBells + kClientBells, kListRequests, Percentile(listMs, 0.5), Percentile(listMs, 0.9),
                Percentile(listMs, 0.99));

    const std::string path = "/api/v1/bells/b" + std::to_string(kNewSolBells + 1) + "/alarm";
    std::shared_ptr<CServiceLog> pLog = service.Log();
    std::atomic<uint64_t> bytesRead{0};
    // Ten dashboards on the event stream while the bells log 10,000 lines a second, for the time
    // of work(): the lines are written into the service's log as the bells would, the readers
    // read as fast as they can.
    const auto withDashboards = [&](const std::function<void()>& work) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        for (int i = 0; i < kDashboards; ++i)
            readers.emplace_back([&] {
                httplib::Client reader("127.0.0.1", service.Port());
                reader.set_read_timeout(30, 0);
                reader.Get("/api/v1/events", [&](const char*, size_t length) {
                    bytesRead += length;
                    return !stop.load();
                });
            });
        std::thread logger([&] {
            auto due = Clock::now();
            uint64_t n = 0;
            while (!stop) {
                due += std::chrono::microseconds(1000000 / kLogLinesPerSecond * 10);
                for (int i = 0; i < 10; ++i)
                    pLog->AddLine(MakeLogLine("bench line " + std::to_string(++n)));
                std::this_thread::sleep_until(due);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        work();
        stop = true;
        logger.join();
        // A reader wakes at its next event or keep-alive; one more line wakes them all.
        pLog->AddLine(MakeLogLine("bench end"));
        for (std::thread& reader : readers)
            reader.join();
    };

    int failed = 0, failedWith = 0;
    std::vector<double> alarmMs, withMs, ratios, rssSeries;
    const int perTurn = kAlarms / kAlarmTurns;
    for (int turn = 0; turn < kAlarmTurns; ++turn) {
        const std::vector<double> without = AlarmLatencies(client, path, failed, perTurn);
        std::vector<double> with;
        withDashboards([&] {
            with = AlarmLatencies(client, path, failedWith, perTurn);
            rssSeries.push_back(ResidentMb());
        });
        alarmMs.insert(alarmMs.end(), without.begin(), without.end());
        withMs.insert(withMs.end(), with.begin(), with.end());
        ratios.push_back(Percentile(with, 0.99) / std::max(Percentile(without, 0.99), 1e-3));
    }
    std::printf("POST .../alarm at 200/s against a VMS answering at once (%d alarms, %d failed): "
                "p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                kAlarms, failed, Percentile(alarmMs, 0.5), Percentile(alarmMs, 0.99),
                Percentile(alarmMs, 1.0));
    std::printf("%d dashboards, %d log lines/s (%d alarms, %d failed): alarm p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms; %.1f MB read by the dashboards\n",
                kDashboards, kLogLinesPerSecond, kAlarms, failedWith, Percentile(withMs, 0.5),
                Percentile(withMs, 0.99), Percentile(withMs, 1.0), static_cast<double>(bytesRead) / 1e6);
    std::printf("  p99 with / without the dashboards, per turn of %d alarms each:", perTurn);
    for (const double ratio : ratios)
        std::printf(" %.2f", ratio);
    std::sort(ratios.begin(), ratios.end());
    std::printf("; median %.2f (target <= 2)\n", ratios[ratios.size() / 2]);
    std::printf("  resident memory at the end of each turn with the dashboards:");
    for (const double mb : rssSeries)
        std::printf(" %.1f MB", mb);
    std::printf("\n");
    const auto stopStart = Clock::now();
    service.Stop();
    std::printf("stop of every bell: %.0f ms\n", MsSince(stopStart));
    std::system(("rm -rf " + state).c_str());
    return 0;
}
