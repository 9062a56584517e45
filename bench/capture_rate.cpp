// Benchmark: what recording a capture costs a repeated send. IDM alarms of the load engine
// against a local fake VMS that answers at once, in alternating turns with and without
// --capture's recording (so a load that comes and goes on the machine weighs on both alike);
// then resident memory over many alarms with the capture on; then tshark over the capture of the
// largest run, counting malformed packets. Prints the figures; not a pass/fail test.
//
//   capture_rate [ALARMS_PER_TURN [TURNS [MEMORY_ALARMS]]]
//   defaults: 20000 alarms per turn, 3 turns each, 1000000 alarms for memory.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/support/bench_fake_vms.h"
#include "bench/support/bench_figures.h"
#include "capture/capture_session.h"
#include "alarm/alarm_exchange.h"
#include "load/load_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConcurrency = 16;

// Runs count alarms; their rate in alarms a second, failures in failed.
double RunAlarms(uint16_t port, long long count, unsigned long long& failed)
{
    LoadPlan plan;
    plan.nCount = static_cast<uint64_t>(count);
    plan.nConcurrency = kConcurrency;
    CLoadRunner runner(plan, BenchIdmRequest(port), CameraRange(), AddressRange(), nullptr);
    const auto start = Clock::now();
    const LoadFigures figures = runner.Run();
    failed += figures.nFailed;
    return static_cast<double>(count) / std::chrono::duration<double>(Clock::now() - start).count();
}

bool StartCapture(CCaptureSession& session, const std::string& path)
{
    CaptureSettings settings;
    settings.strPath = path;
    settings.strCommand = "capture_rate";
    settings.nLimitBytes = uint64_t{64} << 30;
    std::string error;
    if (!session.Start(settings, [](const std::string& line) { std::printf("%s\n", line.c_str()); }, error)) {
        std::fprintf(stderr, "capture_rate: cannot create %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

long long FileSize(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const long long perTurn = argc > 1 ? std::atoll(argv[1]) : 20000;
    const int turns = argc > 2 ? std::atoi(argv[2]) : 3;
    const long long memoryAlarms = argc > 3 ? std::atoll(argv[3]) : 1000000;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    const std::string path = folder + "/capture_rate." + std::to_string(::getpid()) + ".pcapng";

    CInstantIdmVms vms;
    if (!vms.Start()) {
        std::fprintf(stderr, "capture_rate: the fake VMS cannot listen\n");
        return 1;
    }
    unsigned long long failed = 0;
    RunAlarms(vms.Port(), perTurn / 4, failed); // warm-up
    double withoutSum = 0;
    double withSum = 0;
    for (int turn = 0; turn < turns; ++turn) {
        withoutSum += RunAlarms(vms.Port(), perTurn, failed);
        CCaptureSession session;
        if (!StartCapture(session, path))
            return 1;
        withSum += RunAlarms(vms.Port(), perTurn, failed);
        session.Stop();
    }
    const double without = withoutSum / turns;
    const double with = withSum / turns;
    std::printf("IDM alarms/s, %d at once, %lld alarms a turn, %d turns each:\n", kConcurrency, perTurn, turns);
    std::printf("  without capture %.0f/s, with capture %.0f/s: %.2fx (%llu failed)\n", without, with,
                with / without, failed);

    CCaptureSession session;
    if (!StartCapture(session, path))
        return 1;
    RunAlarms(vms.Port(), memoryAlarms / 10, failed);
    const double afterTenth = ResidentMb();
    RunAlarms(vms.Port(), memoryAlarms - memoryAlarms / 10, failed);
    const double afterAll = ResidentMb();
    session.Stop();
    std::printf("memory with capture: %.1f MB resident after %lld alarms, %.1f MB after %lld "
                "(capture %lld MB)\n",
                afterTenth, memoryAlarms / 10, afterAll, memoryAlarms, FileSize(path) >> 20);

    // tshark over the whole capture: every packet decoded, none malformed; the first few
    // complaints are shown.
    // With the bells' dissector (run from the source folder) and the VMS's port as IDM, so that
    // no other protocol registered on a client's ephemeral port claims the VMS's answers.
    const char* dissector = "packaging/wireshark/kestrune_bells.lua";
    const std::string bells = ::access(dissector, R_OK) == 0
                                  ? std::string(" -X lua_script:") + dissector + " -d tcp.port==" +
                                        std::to_string(vms.Port()) + ",bell_idm"
                                  : std::string();
    const std::string command = "tshark -n -r '" + path + "'" + bells +
                                " -Y '_ws.malformed || _ws.expert.severity >= 0x00800000' "
                                "-T fields -e frame.number -e _ws.col.Info -e _ws.expert.message "
                                "2>/dev/null";
    if (::access("/usr/bin/tshark", X_OK) == 0) {
        const auto start = Clock::now();
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            long complaints = 0;
            char line[512];
            while (std::fgets(line, sizeof line, pipe) != nullptr) {
                if (++complaints <= 5)
                    std::printf("  %s", line);
            }
            ::pclose(pipe);
            std::printf("tshark over %lld alarms: %ld malformed or erroneous packets (%.0f s)\n",
                        memoryAlarms, complaints,
                        std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    ::unlink(path.c_str());
    return 0;
}
