// Benchmark: many NewSol bells in one process, one per port (as "newsol --port FIRST-LAST").
// Prints how long until every bell listens, the resident memory then, and how long until one
// client of every bell holds the frame of an event raised once for all of them.
// Not a pass/fail test.
//
//   newsol_many_bells [bells, default 1000] [first port, default 34000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_figures.h"
#include "emulators/newsol_frame.h"
#include "emulators/newsol_range.h"
#include "net/descriptor_limit.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// With both defaults the bells take ports 34000 to 34999.
constexpr unsigned long kDefaultBells = 1000;
constexpr unsigned long kDefaultFirstPort = 34000;
constexpr int kSetupWaitMs = 10000;
constexpr int kFrameWaitMs = 10000;
constexpr int32_t kCamera = 4321;

// Polls predicate until it holds or timeoutMs passes.
template <typename Predicate>
bool WaitFor(Predicate predicate, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        // The predicate is tried before the clock, so a condition that already holds succeeds even
        // with a timeout of 0.
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned long bells = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultBells;
    const unsigned long first = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kDefaultFirstPort;
    // The last port must fit in 16 bits: from 65000, 536 bells end at 65535 and pass, 537 are
    // refused. Text that isn't a number parses as 0 and is refused too.
    if (bells == 0 || first == 0 || first + bells - 1 > 65535) {
        std::fprintf(stderr, "usage: newsol_many_bells [bells] [first port]\n");
        return 2;
    }
    // Both ends of the client connections live in this process, so each bell costs a listening
    // socket and two connected ones, about 3000 descriptors for 1000 bells.
    RaiseDescriptorLimit();
    CCountingLog log;
    CNewSolRange range;

    const auto start = Clock::now();
    range.Start(static_cast<uint16_t>(first), static_cast<uint32_t>(bells), &log);
    // A ListenPort of 0 means that bell isn't listening yet. The scan gives up at the first such
    // bell and starts over about 1 ms later.
    const bool listening = WaitFor(
        [&] {
            for (size_t i = 0; i < range.Count(); ++i)
                if (range.Server(i)->ListenPort() == 0)
                    return false;
            return true;
        },
        kSetupWaitMs);
    // Taken after a timeout as well, so a failed start prints roughly 10000 ms with the NOT ALL
    // LISTENING mark.
    const double startMs = MsSince(start);
    std::printf("bells: %lu on ports %lu-%lu\n", bells, first, first + bells - 1);
    std::printf("start until all listen: %.1f ms%s (target <= 1000 ms)\n", startMs,
                listening ? "" : " (NOT ALL LISTENING)");
    std::printf("resident memory after start: %.1f MB (target <= 100 MB)\n", ResidentMb());

    std::vector<CSocketHandle> clients;
    clients.reserve(bells);
    // Client i belongs to the bell on port first + i. A failed connection keeps its place in the
    // list and is passed over when the frames are read.
    for (unsigned long i = 0; i < bells; ++i)
        clients.emplace_back(TcpConnect("127.0.0.1", static_cast<uint16_t>(first + i)));
    // The event is raised only after this wait, so that each bell already has a worker for its
    // client and accept time stays out of the figure.
    const bool connected = WaitFor(
        [&] {
            for (size_t i = 0; i < range.Count(); ++i)
                if (range.Server(i)->WorkerCount() == 0)
                    return false;
            return true;
        },
        kSetupWaitMs);
    std::printf("one client per bell accepted: %s\n", connected ? "yes" : "NO");

    const auto raise = Clock::now();
    range.RaiseAll(kCamera);
    const auto expected = BuildNewSolEventFrame(kCamera);
    size_t received = 0;
    // Clients are read one after another, while frames for later ones wait in their socket
    // buffers. The printed time therefore runs until the last client has been read, and the wait
    // limit applies to each client separately.
    for (const CSocketHandle& client : clients) {
        unsigned char frame[24];
        if (client.IsValid() && TcpRecv(client.Get(), frame, sizeof(frame), kFrameWaitMs) == 24 &&
            std::equal(expected.begin(), expected.end(), frame))
            ++received;
    }
    std::printf("event typed once reached %zu of %lu bells' clients in %.1f ms\n", received, bells,
                MsSince(raise));
    std::printf("resident memory with clients: %.1f MB\n", ResidentMb());

    // The clients vector is still alive here, so the stop is timed with this side's connections
    // open.
    const auto stop = Clock::now();
    range.Stop();
    std::printf("stop of all bells: %.1f ms\n", MsSince(stop));
    return 0;
}
