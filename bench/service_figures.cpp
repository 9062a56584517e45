// The lab service's figures: a start with 1,000 bells defined (500 NewSol bells listening), the
// bell list with 1,000 bells, single alarms against a VMS that answers at once at 200 requests a
// second, and a kill -9 in the middle of bell creations (every bell answered 201 must be there
// after the restart).
//   service_figures [CREATIONS]

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/file_replace.h"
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
constexpr auto kAlarmSpacing = std::chrono::milliseconds(5); // 200 requests a second
constexpr int kListRequests = 50;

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
    std::printf("GET /api/v1/bells with %d bells: p50 %.2f ms, p99 %.2f ms\n", kNewSolBells + kClientBells,
                Percentile(listMs, 0.5), Percentile(listMs, 0.99));

    std::vector<double> alarmMs;
    const std::string path = "/api/v1/bells/b" + std::to_string(kNewSolBells + 1) + "/alarm";
    auto due = Clock::now();
    int failed = 0;
    for (int i = 0; i < kAlarms; ++i) {
        std::this_thread::sleep_until(due);
        due += kAlarmSpacing;
        const auto t = Clock::now();
        const auto result = client.Post(path, "", "application/json");
        alarmMs.push_back(MsSince(t));
        failed += !result || result->status != 200 || !Json::parse(result->body)["ok"].get<bool>();
    }
    std::printf("POST .../alarm at 200/s against a VMS answering at once (%d alarms, %d failed): "
                "p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                kAlarms, failed, Percentile(alarmMs, 0.5), Percentile(alarmMs, 0.99),
                Percentile(alarmMs, 1.0));
    const auto stopStart = Clock::now();
    service.Stop();
    std::printf("stop of every bell: %.0f ms\n", MsSince(stopStart));
    std::system(("rm -rf " + state).c_str());
    return 0;
}
