/*
 * Starts a NewSol server and polls its port about every millisecond, taking a nonzero port as the
 * sign that it listens; the time limit ends only the wait.
 */
#include "bench/support/bench_servers.h"

#include <chrono>
#include <thread>

#include "bench/support/bench_figures.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_server.h"

uint16_t StartListeningNewSol(std::unique_ptr<CBrannic_NewSol>& server, CLogList* pLogList, int waitMs)
{
    StartNewSolServer(server, 0, pLogList);
    const auto start = std::chrono::steady_clock::now();
    while (server->ListenPort() == 0 && MsSince(start) < waitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server->ListenPort();
}
