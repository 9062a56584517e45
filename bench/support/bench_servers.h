#pragma once
// Our own servers as the benchmarks start them: on a port the system picks, waited for until they
// listen.

#include <cstdint>
#include <memory>

class CBrannic_NewSol;
class CLogList;

// Starts a NewSol server on port 0 that logs to pLogList and waits at most waitMs until it
// listens. Returns its port, 0 when it did not listen in time (the server then still runs).
uint16_t StartListeningNewSol(std::unique_ptr<CBrannic_NewSol>& server, CLogList* pLogList, int waitMs);
