#include "emulators/newsol_server.h"

#include <algorithm>
#include <unistd.h>
#include <utility>

#include "config/format.h"
#include "emulators/newsol_worker.h"

namespace {

// "4,096": a count with its thousands grouped, as the too-slow line gives it.
std::string GroupedCount(size_t count)
{
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

bool Listed(const std::vector<int>& clientIds, int clientId)
{
    return std::find(clientIds.begin(), clientIds.end(), clientId) != clientIds.end();
}

} // namespace

CBrannic_NewSol::CBrannic_NewSol(CLogList* pLogList, size_t clientQueueFrames)
    : CBrannicBase(pLogList), m_nQueueFrames(std::max<size_t>(clientQueueFrames, 1))
{
}

CBrannic_NewSol::~CBrannic_NewSol()
{
    // The loop's thread goes first: it uses the workers and the epoll descriptor to its end.
    StopThread();
    std::vector<std::unique_ptr<CWorker>> workers;
    {
        CLockGuard guard(m_mtxWorkers);
        workers.swap(m_vecWorkers);
    }
    workers.clear(); // each closes its socket
    if (m_hEpoll != -1)
        ::close(m_hEpoll);
    // The base closes the listening socket.
}

bool CBrannic_NewSol::Stop()
{
    RequestStop();
    // Whoever waits on the journal for a client gets to see that none will come.
    m_journal.Notify();
    return true;
}

bool CBrannic_NewSol::WaitForAll()
{
    return WaitForEnd(kNewSolStopWaitSeconds);
}

void CBrannic_NewSol::RequestStop()
{
    CThread::RequestStop();
    m_hWake.Signal();
}

NewSolPushOutcome CBrannic_NewSol::PushEvent(int32_t camera)
{
    return Push(nullptr, camera);
}

NewSolPushOutcome CBrannic_NewSol::PushEventFor(const std::vector<int>& clientIds, int32_t camera)
{
    return Push(&clientIds, camera);
}

bool CBrannic_NewSol::RaiseEventFor(const std::vector<int>& clientIds, int32_t camera)
{
    return PushEventFor(clientIds, camera).nQueued > 0;
}

NewSolPushOutcome CBrannic_NewSol::Push(const std::vector<int>* pIds, int32_t camera)
{
    NewSolPushOutcome outcome;
    std::vector<std::pair<std::string, size_t>> tooSlow; // peer, frames not sent
    bool wake = false;
    {
        CLockGuard guard(m_mtxWorkers);
        for (const std::unique_ptr<CWorker>& worker : m_vecWorkers) {
            if (worker->m_bClosing || (pIds != nullptr && !Listed(*pIds, worker->ClientId())))
                continue;
            if (worker->QueuedFrames() >= m_nQueueFrames) {
                // It has not taken what it was sent for a whole queue's worth: it would hold
                // memory without bound, so it goes, with the frames it never got (this one too).
                tooSlow.emplace_back(worker->Peer(), worker->QueuedFrames() + 1);
                worker->DropQueue();
                worker->m_bClosing = true;
                m_vecCloseRequests.push_back(worker.get());
                wake = true;
                continue;
            }
            worker->Enqueue(camera);
            ++outcome.nQueued;
            if (!worker->m_bScheduled) {
                worker->m_bScheduled = true;
                // The loop takes the whole list after it clears the wake-up, so only the push
                // that finds the list empty needs to wake it.
                wake = wake || m_vecReady.empty();
                m_vecReady.push_back(worker.get());
            }
        }
    }
    if (wake)
        m_hWake.Signal();
    outcome.nTooSlow = tooSlow.size();
    for (const auto& [peer, notSent] : tooSlow) {
        Log(FormatString("client %s too slow: %s frames not sent, connection closed", peer.c_str(),
                         GroupedCount(notSent).c_str()));
    }
    return outcome;
}

void CBrannic_NewSol::DisconnectClients(const std::vector<int>& clientIds)
{
    {
        CLockGuard guard(m_mtxWorkers);
        for (const std::unique_ptr<CWorker>& worker : m_vecWorkers) {
            if (worker->m_bClosing || !Listed(clientIds, worker->ClientId()))
                continue;
            worker->m_bClosing = true;
            worker->DropQueue();
            m_vecCloseRequests.push_back(worker.get());
        }
    }
    m_hWake.Signal();
}

size_t CBrannic_NewSol::WorkerCount() const
{
    CLockGuard guard(m_mtxWorkers);
    return m_vecWorkers.size();
}

size_t CBrannic_NewSol::ClientCount() const
{
    CLockGuard guard(m_mtxWorkers);
    size_t count = 0;
    for (const std::unique_ptr<CWorker>& worker : m_vecWorkers)
        count += worker->m_bClosing ? 0 : 1;
    return count;
}

std::vector<NewSolClientInfo> CBrannic_NewSol::Clients() const
{
    std::vector<NewSolClientInfo> clients;
    CLockGuard guard(m_mtxWorkers);
    clients.reserve(m_vecWorkers.size());
    for (const std::unique_ptr<CWorker>& worker : m_vecWorkers) {
        if (!worker->m_bClosing)
            clients.push_back(worker->Info());
    }
    return clients;
}
