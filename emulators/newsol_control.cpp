/*
 * Runs a server through start, event and stop for its owner, whose pointer is null whenever no
 * server is held. Stopping has two halves, a request and a wait, so that several servers can wind
 * down together.
 */
#include "emulators/newsol_control.h"

void StartNewSolServer(std::unique_ptr<CBrannic_NewSol>& server, uint16_t port, CLogList* pLogList,
                       CServerJournal* pAlsoJournal)
{
    if (server)
        StopNewSolServer(server);
    server = std::make_unique<CBrannic_NewSol>(pLogList);
    server->m_nPort = port;
    // Linked before Start, so the other journal misses no early event.
    server->Journal().ForwardTo(pAlsoJournal);
    server->Start();
}

NewSolPushOutcome RaiseNewSolEvent(CBrannic_NewSol* server, int32_t camera)
{
    if (server == nullptr)
        return NewSolPushOutcome();
    const NewSolPushOutcome outcome = server->PushEvent(camera);
    // A client found too slow was still connected, so it rules out this message.
    if (outcome.nQueued == 0 && outcome.nTooSlow == 0)
        server->Log("No clients are connected.");
    return outcome;
}

void BeginNewSolStop(CBrannic_NewSol* server)
{
    if (server == nullptr)
        return;
    server->Log("NEWSOL stopping all workers...");
    server->Stop();
}

void FinishNewSolStop(std::unique_ptr<CBrannic_NewSol>& server)
{
    if (!server)
        return;
    server->WaitForAll();
    // Logged before the reset, as the line goes through the server itself.
    server->Log("NEWSOL server stopped!");
    server.reset();
}

void StopNewSolServer(std::unique_ptr<CBrannic_NewSol>& server)
{
    BeginNewSolStop(server.get());
    FinishNewSolStop(server);
}
