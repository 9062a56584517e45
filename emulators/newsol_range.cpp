/*
 * Runs one bell server per port over a run of consecutive ports and treats them as a group. Start
 * builds the servers, the calls for counting and raising events walk them in port order, and Stop
 * ends them all. Several servers each write through their own port log, which must outlive them.
 */
#include "emulators/newsol_range.h"

#include "emulators/newsol_control.h"

CNewSolRange::~CNewSolRange()
{
    Stop();
}

void CNewSolRange::Start(uint16_t first, uint32_t count, CLogList* pLogList, CServerJournal* pJournal)
{
    Stop();
    // A count of zero still starts one server.
    if (count == 0)
        count = 1;
    m_nFirst = first;
    m_vecServers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto port = static_cast<uint16_t>(first + i);
        CLogList* target = pLogList;
        // A single server logs straight to pLogList. The logs are held by pointer, so target stays
        // valid as the vector grows.
        if (count > 1) {
            m_vecLogs.push_back(std::make_unique<CPortLog>(port, pLogList, nullptr));
            target = m_vecLogs.back().get();
        }
        std::unique_ptr<CBrannic_NewSol> server;
        StartNewSolServer(server, port, target, pJournal);
        m_vecServers.push_back(std::move(server));
    }
}

CBrannic_NewSol* CNewSolRange::Server(size_t index) const
{
    return index < m_vecServers.size() ? m_vecServers[index].get() : nullptr;
}

// Port 0 counts the clients of all servers; another port matches the configured one or, for a
// server set to 0, the one it listens on.
size_t CNewSolRange::ClientCount(uint16_t port) const
{
    size_t count = 0;
    for (const auto& server : m_vecServers) {
        if (port == 0 || server->m_nPort == port || (server->m_nPort == 0 && server->ListenPort() == port))
            count += server->ClientCount();
    }
    return count;
}

NewSolPushOutcome CNewSolRange::RaiseAll(int32_t camera)
{
    NewSolPushOutcome outcome;
    for (const auto& server : m_vecServers) {
        const NewSolPushOutcome one = RaiseNewSolEvent(server.get(), camera);
        outcome.nQueued += one.nQueued;
        outcome.nTooSlow += one.nTooSlow;
    }
    return outcome;
}

// Raises on the first match only. When none matches, it returns false and leaves pOutcome
// untouched.
bool CNewSolRange::RaiseOn(uint16_t port, int32_t camera, NewSolPushOutcome* pOutcome)
{
    // Port 0 (the system's pick) is matched by the port actually listened on.
    for (const auto& server : m_vecServers) {
        if (server->m_nPort == port || (server->m_nPort == 0 && server->ListenPort() == port)) {
            const NewSolPushOutcome outcome = RaiseNewSolEvent(server.get(), camera);
            if (pOutcome != nullptr)
                *pOutcome = outcome;
            return true;
        }
    }
    return false;
}

void CNewSolRange::Stop()
{
    for (const auto& server : m_vecServers)
        BeginNewSolStop(server.get());
    // Every bell is already stopping, so these waits overlap instead of adding up.
    for (auto& server : m_vecServers)
        FinishNewSolStop(server);
    // Servers go before the logs they write to. With nothing started, all of this does nothing, so
    // Start and the destructor can call it freely.
    m_vecServers.clear();
    m_vecLogs.clear();
}
