// Benchmark: what recording a capture costs a repeated send. IDM alarms of the load engine
// against a local fake VMS that answers at once, in alternating turns with and without
// --capture's recording (so a load that comes and goes on the machine weighs on both alike; the
// figures are the medians of the turns and of each pair's ratio); then resident memory sampled
// every tenth of a long run with the capture on; then tshark over the capture of a run of
// TSHARK_ALARMS, counting malformed packets. Prints the figures; not a pass/fail test.
//
//   capture_rate [ALARMS_PER_TURN [TURNS [MEMORY_ALARMS [TSHARK_ALARMS]]]]
//   defaults: 20000 alarms per turn, 5 turns each, 1000000 alarms for memory, 100000 for tshark.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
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
    const int turns = argc > 2 ? std::atoi(argv[2]) : 5;
    const long long memoryAlarms = argc > 3 ? std::atoll(argv[3]) : 1000000;
    const long long tsharkAlarms = argc > 4 ? std::atoll(argv[4]) : 100000;
    if (perTurn <= 0 || turns <= 0 || memoryAlarms < 10 || tsharkAlarms < 0) {
        std::fprintf(stderr, "usage: capture_rate [ALARMS_PER_TURN [TURNS [MEMORY_ALARMS [TSHARK_ALARMS]]]]\n");
        return 2;
    }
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
    std::vector<double> without;
    std::vector<double> with;
    std::vector<double> ratios;
    for (int turn = 0; turn < turns; ++turn) {
        without.push_back(RunAlarms(vms.Port(), perTurn, failed));
        CCaptureSession session;
        if (!StartCapture(session, path))
            return 1;
        with.push_back(RunAlarms(vms.Port(), perTurn, failed));
        session.Stop();
        ratios.push_back(with.back() / without.back());
        std::printf("  turn %d: without %.0f/s, with %.0f/s: %.2fx\n", turn + 1, without.back(), with.back(),
                    ratios.back());
    }
    std::printf("IDM alarms/s, %d at once, %lld alarms a turn, %d turns each, medians:\n", kConcurrency, perTurn,
                turns);
    std::printf("  without capture %.0f/s, with capture %.0f/s: %.2fx (median of the turns' ratios %.2fx, "
                "%.2fx to %.2fx; %llu failed)\n",
                Percentile(without, 0.5), Percentile(with, 0.5), Percentile(with, 0.5) / Percentile(without, 0.5),
                Percentile(ratios, 0.5), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), failed);

    // Resident memory every tenth of the run: flat when nothing grows with the alarms (the file is
    // written as the run goes, never held).
    {
        CCaptureSession session;
        if (!StartCapture(session, path))
            return 1;
        const long long step = memoryAlarms / 10;
        std::printf("memory with capture over %lld alarms (MB resident):", memoryAlarms);
        double first = 0;
        double last = 0;
        for (long long done = 0; done < memoryAlarms;) {
            const long long count = std::min(step, memoryAlarms - done);
            RunAlarms(vms.Port(), count, failed);
            done += count;
            last = ResidentMb();
            if (first == 0)
                first = last;
            std::printf(" %.1f", last);
            std::fflush(stdout);
        }
        session.Stop();
        std::printf("\n  %.1f MB after %lld alarms, %.1f MB after %lld (capture %lld MB, %llu failed)\n", first,
                    step, last, memoryAlarms, FileSize(path) >> 20, failed);
    }
    if (tsharkAlarms == 0) {
        ::unlink(path.c_str());
        return 0;
    }
    {
        CCaptureSession session;
        if (!StartCapture(session, path))
            return 1;
        RunAlarms(vms.Port(), tsharkAlarms, failed);
        session.Stop();
    }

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
                        tsharkAlarms, complaints,
                        std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    ::unlink(path.c_str());
    return 0;
}
