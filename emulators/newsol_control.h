#pragma once
// What the front ends do with the NewSol server: start it, raise an event, stop it. Shared by
// the window and the CLI so both behave alike. Call from the controlling thread only.

#include <cstdint>
#include <memory>

#include "emulators/newsol_server.h"

class CLogList;
class CServerJournal;

// Stops a server already held in server (StopNewSolServer), then creates one that logs to
// pLogList (not owned; must outlive the server), listens on port (0: the system picks one,
// see CBrannic_NewSol::ListenPort) and starts its thread. pAlsoJournal: when not null, the
// server's journal repeats every event there too from the start (CServerJournal::ForwardTo).
void StartNewSolServer(std::unique_ptr<CBrannic_NewSol>& server, uint16_t port, CLogList* pLogList,
                       CServerJournal* pAlsoJournal = nullptr);

// Raises an event for camera in the running server: with at least one connected client the
// event frame is queued for all of them (CBrannic_NewSol::PushEvent); with none it logs "No
// clients are connected.". Returns what the push did; nothing when no server runs (server is
// null).
NewSolPushOutcome RaiseNewSolEvent(CBrannic_NewSol* server, int32_t camera);

// The stop sequence: logs "NEWSOL stopping all workers...", stops the workers and the server,
// waits for them (2 s each), logs "NEWSOL server stopped!" and destroys the server, which joins
// any thread still running before its memory goes. Leaves server null; nothing happens when it
// already is.
void StopNewSolServer(std::unique_ptr<CBrannic_NewSol>& server);

// The two halves of that sequence, for stopping many servers with their waits overlapping:
// BeginNewSolStop logs "NEWSOL stopping all workers..." and asks the server to stop without
// waiting; FinishNewSolStop waits, logs "NEWSOL server stopped!" and destroys it. Both do
// nothing without a server.
void BeginNewSolStop(CBrannic_NewSol* server);
void FinishNewSolStop(std::unique_ptr<CBrannic_NewSol>& server);
