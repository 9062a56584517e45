#include "emulators/newsol_control.h"

void StartNewSolServer(std::unique_ptr<CBrannic_NewSol>& server, uint16_t port, CLogList* pLogList,
                       CServerJournal* pAlsoJournal)
{
    if (server)
        StopNewSolServer(server);
    server = std::make_unique<CBrannic_NewSol>(pLogList);
    server->m_nPort = port;
    server->Journal().ForwardTo(pAlsoJournal);
    server->Start();
}

void RaiseNewSolEvent(CBrannic_NewSol* server, int32_t camera)
{
    if (server == nullptr)
        return;
    if (server->WorkerCount() == 0) {
        server->Log("No clients are connected.");
        return;
    }
    server->SetPendingCamera(camera);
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
    server->Log("NEWSOL server stopped!");
    server.reset();
}

void StopNewSolServer(std::unique_ptr<CBrannic_NewSol>& server)
{
    BeginNewSolStop(server.get());
    FinishNewSolStop(server);
}
