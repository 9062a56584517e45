// Benchmark: the NewSol bell's fan-out of pushed alarms to many reading VMS clients.
//   1. push -> frame at the last of 100 clients, p50 / p99, taking turns in the same run with a
//      minimal one-thread epoll server in C (newsol_c_floor.c) doing the same fan-out;
//   2. 10,000 pushes as fast as they can be typed to 100 reading clients: frames lost, order;
//   3. the same with one more client that never reads, then more bursts until its queue is full:
//      the readers' frames, its close, memory.
// Prints the figures; not a pass/fail test.
//
//   newsol_fanout [latency rounds, default 1000]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/newsol_c_floor.h"
#include "bench/support/bench_figures.h"
#include "bench/support/bench_frames.h"
#include "bench/support/bench_servers.h"
#include "emulators/log_target.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "net/descriptor_limit.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kClients = 100;
constexpr int kDefaultRounds = 1000;
constexpr int32_t kBurstPushes = 10000;
constexpr int kFrameWaitMs = 3000;
constexpr int kSetupWaitMs = 30000;
constexpr int kBurstWaitMs = 60000;

// Counts lines and keeps the too-slow ones.
class CBenchLog : public CLogList {
public:
    void AddLine(const std::string& line) override
    {
        ++m_nLines;
        if (line.find(" too slow: ") == std::string::npos)
            return;
        std::lock_guard<std::mutex> guard(m_mtxTooSlow);
        m_vecTooSlow.push_back(line);
    }
    std::vector<std::string> TooSlow()
    {
        std::lock_guard<std::mutex> guard(m_mtxTooSlow);
        return m_vecTooSlow;
    }
    std::atomic<size_t> m_nLines{0};

private:
    std::mutex m_mtxTooSlow;
    std::vector<std::string> m_vecTooSlow;
};

std::vector<CSocketHandle> ConnectClients(uint16_t port, size_t count, const std::function<size_t()>& accepted)
{
    std::vector<CSocketHandle> clients;
    const auto start = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        clients.emplace_back(TcpConnect("127.0.0.1", port));
        // One at a time, so the accept queue never overflows on a busy machine.
        while (accepted() <= i && MsSince(start) < kSetupWaitMs)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return clients;
}

// Push -> the frame whole at the last client, in ms; -1 when a client missed it.
double TimeOneFanOut(const std::vector<CSocketHandle>& clients, int32_t camera,
                     const std::function<void(int32_t)>& push)
{
    const auto expected = BuildNewSolEventFrame(camera);
    CFrameCollector collector(clients.size(), kNewSolEventFrameBytes);
    bool allRight = true;
    const auto start = Clock::now();
    push(camera);
    while (!collector.AllDone() && MsSince(start) < kFrameWaitMs) {
        collector.Step(clients, 10, [&](size_t, const uint8_t* frame, bool closed) {
            allRight = allRight && !closed && std::memcmp(frame, expected.data(), expected.size()) == 0;
        });
    }
    const double ms = MsSince(start);
    return collector.AllDone() && allRight ? ms : -1.0;
}

// Reads kBurstPushes frames from every client on a thread of its own and checks each is the
// next camera (firstCamera, firstCamera + 1 ...). Ends when all are in or the wait runs out.
struct BurstCount {
    size_t nFramesInOrder = 0;
    size_t nFramesWrong = 0;
    double nLastMs = 0; // from the start of the burst to the last frame
};

class CBurstReader {
public:
    CBurstReader(const std::vector<CSocketHandle>& clients, Clock::time_point start, int32_t firstCamera)
        : m_vecClients(clients), m_tpStart(start), m_nFirstCamera(firstCamera), m_hThread([this] { Run(); })
    {
    }
    BurstCount Finish()
    {
        m_hThread.join();
        return m_count;
    }

private:
    void Run()
    {
        const int hEpoll = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<std::vector<uint8_t>> pending(m_vecClients.size());
        std::vector<int32_t> next(m_vecClients.size(), m_nFirstCamera);
        for (size_t i = 0; i < m_vecClients.size(); ++i) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            ::epoll_ctl(hEpoll, EPOLL_CTL_ADD, m_vecClients[i].Get(), &event);
        }
        size_t done = 0;
        uint8_t buffer[65536];
        epoll_event events[256];
        while (done < m_vecClients.size() && MsSince(m_tpStart) < kBurstWaitMs) {
            const int ready = ::epoll_wait(hEpoll, events, 256, 100);
            for (int k = 0; k < ready; ++k) {
                const size_t i = events[k].data.u64;
                const ssize_t got = ::recv(m_vecClients[i].Get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (got <= 0) {
                    if (got == 0) {
                        ::epoll_ctl(hEpoll, EPOLL_CTL_DEL, m_vecClients[i].Get(), nullptr);
                        ++done;
                    }
                    continue;
                }
                pending[i].insert(pending[i].end(), buffer, buffer + got);
                size_t at = 0;
                for (; at + kNewSolEventFrameBytes <= pending[i].size(); at += kNewSolEventFrameBytes) {
                    const auto expected = BuildNewSolEventFrame(next[i]);
                    if (std::memcmp(pending[i].data() + at, expected.data(), expected.size()) == 0)
                        ++m_count.nFramesInOrder;
                    else
                        ++m_count.nFramesWrong;
                    if (++next[i] == m_nFirstCamera + kBurstPushes) {
                        ++done;
                        m_count.nLastMs = MsSince(m_tpStart);
                    }
                }
                pending[i].erase(pending[i].begin(), pending[i].begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        ::close(hEpoll);
    }

    const std::vector<CSocketHandle>& m_vecClients;
    Clock::time_point m_tpStart;
    const int32_t m_nFirstCamera;
    BurstCount m_count;
    std::thread m_hThread;
};

void PrintBurst(const char* what, const BurstCount& count, size_t clients, double pushMs)
{
    const size_t expected = clients * static_cast<size_t>(kBurstPushes);
    std::printf("%s: %d pushes in %.1f ms (%.0f/s); %zu of %zu frames arrived in order, %zu lost, "
                "%zu wrong; the last %.1f ms after the first push\n",
                what, kBurstPushes, pushMs, kBurstPushes / (pushMs / 1000.0), count.nFramesInOrder, expected,
                expected - std::min(expected, count.nFramesInOrder + count.nFramesWrong), count.nFramesWrong,
                count.nLastMs);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: newsol_fanout [latency rounds]\n");
        return 2;
    }
    RaiseDescriptorLimit();
    CBenchLog log;
    std::unique_ptr<CBrannic_NewSol> bell;
    const uint16_t bellPort = StartListeningNewSol(bell, &log, kSetupWaitMs);
    NewSolCFloor* floor = NewSolCFloorStart();
    if (bellPort == 0 || floor == nullptr) {
        std::fprintf(stderr, "a server did not listen\n");
        return 1;
    }
    const std::vector<CSocketHandle> bellClients =
        ConnectClients(bellPort, kClients, [&] { return bell->ClientCount(); });
    const std::vector<CSocketHandle> floorClients =
        ConnectClients(NewSolCFloorPort(floor), kClients, [&] { return static_cast<size_t>(NewSolCFloorClients(floor)); });
    if (bell->ClientCount() != kClients || static_cast<size_t>(NewSolCFloorClients(floor)) != kClients) {
        std::fprintf(stderr, "not every client was accepted\n");
        return 1;
    }

    // 1. Fan-out latency, the two servers taking turns push by push, so the load of the machine
    // weighs on both alike.
    std::vector<double> bellMs, floorMs;
    size_t bellMissed = 0, floorMissed = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Raised at a varying point of the servers' idle waits.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 37 * (round % 29)));
        const double b = TimeOneFanOut(bellClients, round, [&](int32_t camera) { bell->PushEvent(camera); });
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 37 * (round % 31)));
        const double f = TimeOneFanOut(floorClients, round, [&](int32_t camera) { NewSolCFloorPush(floor, camera); });
        if (b < 0)
            ++bellMissed;
        else
            bellMs.push_back(b);
        if (f < 0)
            ++floorMissed;
        else
            floorMs.push_back(f);
    }
    const double bellP50 = Percentile(bellMs, 0.50), bellP99 = Percentile(bellMs, 0.99);
    const double floorP50 = Percentile(floorMs, 0.50), floorP99 = Percentile(floorMs, 0.99);
    std::printf("fan-out push -> last of %zu clients, %d pushes each, taking turns\n", kClients, rounds);
    std::printf("  bell     p50 %.3f ms, p99 %.3f ms (%zu missed)\n", bellP50, bellP99, bellMissed);
    std::printf("  C floor  p50 %.3f ms, p99 %.3f ms (%zu missed)\n", floorP50, floorP99, floorMissed);
    std::printf("  bell / C floor: p50 %.2fx (target <= 1.5x), p99 %.2fx (target <= 2x)\n", bellP50 / floorP50,
                bellP99 / floorP99);
    NewSolCFloorStop(floor);

    // 2. A burst of pushes with no wait between them, every client reading.
    const double residentBefore = ResidentMb();
    {
        const auto start = Clock::now();
        CBurstReader reader(bellClients, start, 1);
        for (int32_t camera = 1; camera <= kBurstPushes; ++camera)
            bell->PushEvent(camera);
        const double pushMs = MsSince(start);
        PrintBurst("burst to 100 readers", reader.Finish(), kClients, pushMs);
    }

    // 3. The same with one more client that never reads, burst after burst until its queue is
    // full and it is closed (or kMostIdleBursts were pushed).
    constexpr int kMostIdleBursts = 10;
    // A VMS that stopped reading with a small receive window (4 KiB): with the default buffers
    // loopback would first take megabytes into the kernel before the bell's queue starts to fill.
    CSocketHandle idle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int idleBuffer = 4096;
    ::setsockopt(idle.Get(), SOL_SOCKET, SO_RCVBUF, &idleBuffer, sizeof idleBuffer);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(bellPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(idle.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        std::fprintf(stderr, "the idle client could not connect\n");
        return 1;
    }
    const auto idleStart = Clock::now();
    while (bell->ClientCount() <= kClients && MsSince(idleStart) < kSetupWaitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t tooSlowAt = 0;
    for (int burst = 0; burst < kMostIdleBursts && tooSlowAt == 0; ++burst) {
        const int32_t first = 1 + burst * kBurstPushes;
        const auto start = Clock::now();
        CBurstReader reader(bellClients, start, first);
        for (int32_t camera = first; camera < first + kBurstPushes; ++camera) {
            if (bell->PushEvent(camera).nTooSlow > 0)
                tooSlowAt = static_cast<size_t>(camera);
        }
        const double pushMs = MsSince(start);
        const std::string what = "burst " + std::to_string(burst + 1) + " to 100 readers and 1 idle client";
        PrintBurst(what.c_str(), reader.Finish(), kClients, pushMs);
        uint64_t idleSent = 0;
        for (const NewSolClientInfo& client : bell->Clients())
            idleSent = client.nId == static_cast<int>(kClients) + 1 ? client.nFramesSent : idleSent;
        std::printf("  idle client: %s; %llu frames went into its socket; resident memory %.1f MB\n",
                    tooSlowAt == 0 ? "still connected" : "closed", static_cast<unsigned long long>(idleSent),
                    ResidentMb());
    }
    const std::vector<std::string> tooSlow = log.TooSlow();
    std::printf("  idle client closed at push %zu: %s\n", tooSlowAt,
                tooSlow.empty() ? "(no line)" : tooSlow.back().c_str());
    std::printf("resident memory: %.1f MB before the bursts, %.1f MB after (whole process, clients included)\n",
                residentBefore, ResidentMb());
    std::printf("(log lines written: %zu)\n", log.m_nLines.load());
    StopNewSolServer(bell);
    return 0;
}
