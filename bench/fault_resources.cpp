// Benchmark: what faults cost in resources. 100,000 IDM alarms of the load engine at
// concurrency 16 against a local VMS that answers at once, with --fault garbage:64 and with
// --fault reset: rate, resident memory before and after, open descriptors at the end; then a
// NewSol bell whose every frame is faulted (corrupt, which keeps its length) pushing 10,000
// frames to 100 reading clients: bytes that arrived, memory. Prints the figures; not a
// pass/fail test.
//
// The failed alarms are listed under their reasons: an alarm counts as faulted only once its
// message met its fault, so one that failed before (no connection) is a failure but not faulted.
//
//   fault_resources [ALARMS [FRAMES]]   defaults: 100000 alarms, 10000 frames.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "alarm/alarm_exchange.h"
#include "bench/support/bench_fake_vms.h"
#include "bench/support/bench_figures.h"
#include "bench/support/bench_servers.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "faults/fault_plan.h"
#include "faults/newsol_fault.h"
#include "load/load_runner.h"
#include "net/descriptor_limit.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConcurrency = 16;
constexpr size_t kClients = 100;
constexpr int kSetupWaitMs = 30000;
constexpr int kBurstWaitMs = 120000;

// Sockets this process holds whose local port is port: the fake VMS's side of its connections.
int SocketsOnPort(uint16_t port)
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            sockaddr_in local{};
            socklen_t length = sizeof local;
            if (entry->d_name[0] != '.' &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                local.sin_family == AF_INET && ntohs(local.sin_port) == port)
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// Descriptors this process holds now.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(dir);
    }
    return count - 1; // the directory's own
}

std::shared_ptr<CFaultPlan> Plan(const char* fault, EFaultFront front)
{
    FaultSelection selection;
    selection.bSeedGiven = true;
    selection.nSeed = 1;
    std::string error;
    std::shared_ptr<CFaultPlan> plan = BuildFaultPlan({fault}, selection, front, error);
    if (!plan)
        std::fprintf(stderr, "fault_resources: %s: %s\n", fault, error.c_str());
    return plan;
}

void RunAlarms(uint16_t port, long long count, const char* fault)
{
    const std::shared_ptr<CFaultPlan> plan = Plan(fault, EFaultFront::Idm);
    if (!plan)
        return;
    AlarmRequest request = BenchIdmRequest(port);
    request.pFaults = plan;
    LoadPlan load;
    load.nCount = static_cast<uint64_t>(count);
    load.nConcurrency = kConcurrency;
    const double mbBefore = ResidentMb();
    const int fdsBefore = OpenDescriptors();
    CLoadRunner runner(load, request, CameraRange(), AddressRange(), nullptr);
    const auto start = Clock::now();
    const LoadFigures figures = runner.Run();
    const double seconds = MsSince(start) / 1000.0;
    const int fdsAfter = OpenDescriptors();
    const int vmsSide = SocketsOnPort(port); // with the listener
    // The fake VMS closes its side when it reads the bell's close; give it a moment to.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("--fault %-11s %lld alarms at concurrency %d: %.0f alarms/s, %llu faulted, %llu succeeded, "
                "%llu failed; resident %.1f -> %.1f MB; descriptors %d -> %d (%d on the VMS's port), "
                "1 s later %d (%d)\n",
                fault, count, kConcurrency, static_cast<double>(count) / seconds,
                static_cast<unsigned long long>(plan->Applied()),
                static_cast<unsigned long long>(figures.nSucceeded),
                static_cast<unsigned long long>(figures.nFailed), mbBefore, ResidentMb(), fdsBefore,
                fdsAfter, vmsSide, OpenDescriptors(), SocketsOnPort(port));
    for (const FailureCount& failure : figures.vecFailures)
        std::printf("    failed, %s: %llu\n", failure.strReason.c_str(),
                    static_cast<unsigned long long>(failure.nCount));
}

void RunNewSol(long long frames)
{
    CCountingLog log;
    std::unique_ptr<CBrannic_NewSol> bell;
    const uint16_t port = StartListeningNewSol(bell, &log, kSetupWaitMs);
    const std::shared_ptr<CFaultPlan> plan = Plan("corrupt:22:0x7F", EFaultFront::NewsolServer);
    if (port == 0 || !plan) {
        std::fprintf(stderr, "fault_resources: the NewSol bell did not listen\n");
        return;
    }
    bell->SetFrameFaultHook(std::make_shared<CNewsolFrameFaults>(plan));
    std::vector<CSocketHandle> clients;
    const auto setup = Clock::now();
    for (size_t i = 0; i < kClients; ++i) {
        clients.emplace_back(TcpConnect("127.0.0.1", port));
        while (bell->ClientCount() <= i && MsSince(setup) < kSetupWaitMs)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double mbBefore = ResidentMb();
    const size_t wanted = static_cast<size_t>(frames) * kNewSolEventFrameBytes;
    std::vector<size_t> received(clients.size(), 0);
    const auto start = Clock::now();
    std::thread reader([&] {
        char buffer[65536];
        size_t done = 0;
        while (done < clients.size() && MsSince(start) < kBurstWaitMs) {
            done = 0;
            for (size_t i = 0; i < clients.size(); ++i) {
                if (received[i] >= wanted) {
                    ++done;
                    continue;
                }
                const ssize_t got = ::recv(clients[i].Get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0)
                    received[i] += static_cast<size_t>(got);
            }
        }
    });
    for (long long camera = 1; camera <= frames; ++camera)
        bell->PushEvent(static_cast<int32_t>(camera));
    reader.join();
    size_t whole = 0;
    for (size_t bytes : received)
        whole += bytes >= wanted ? 1 : 0;
    std::printf("newsol --fault corrupt: %lld frames to %zu clients in %.0f ms, %zu clients got "
                "every byte, %llu frames faulted; resident %.1f -> %.1f MB; descriptors %d\n",
                frames, clients.size(), MsSince(start), whole,
                static_cast<unsigned long long>(plan->Applied()), mbBefore, ResidentMb(),
                OpenDescriptors());
    StopNewSolServer(bell);
}

} // namespace

int main(int argc, char** argv)
{
    const long long alarms = argc > 1 ? std::atoll(argv[1]) : 100000;
    const long long frames = argc > 2 ? std::atoll(argv[2]) : 10000;
    if (alarms <= 0 || frames <= 0) {
        std::fprintf(stderr, "usage: fault_resources [ALARMS [FRAMES]]\n");
        return 2;
    }
    RaiseDescriptorLimit();
    CInstantIdmVms vms;
    if (!vms.Start()) {
        std::fprintf(stderr, "fault_resources: the fake VMS did not listen\n");
        return 1;
    }
    RunAlarms(vms.Port(), alarms, "garbage:64");
    RunAlarms(vms.Port(), alarms, "reset");
    RunNewSol(frames);
    return 0;
}
