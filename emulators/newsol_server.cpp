#include "emulators/newsol_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "config/format.h"
#include "emulators/newsol_worker.h"
#include "net/elapsed_time.h"
#include "net/socket_util.h"
#include "net/tcp_listener.h"

CBrannic_NewSol::CBrannic_NewSol(CLogList* pLogList) : CBrannicBase(pLogList) {}

CBrannic_NewSol::~CBrannic_NewSol()
{
    // The server thread goes first, so nothing adds a worker while the list is emptied.
    StopThread();
    std::list<std::shared_ptr<CWorker>> workers;
    {
        CLockGuard guard(m_lock);
        workers.swap(m_workers);
    }
    for (const std::shared_ptr<CWorker>& worker : workers)
        worker->Stop();
    // Each worker joins its thread before it is freed, and before this object goes away.
    workers.clear();
    // The base closes the listening socket.
}

bool CBrannic_NewSol::Stop()
{
    CLockGuard guard(m_lock);
    for (const std::shared_ptr<CWorker>& worker : m_workers)
        worker->Stop();
    // Under the lock, so a worker the server appends later sees the request too.
    RequestStop();
    // Whoever waits on the journal for a client gets to see that none will come.
    m_journal.Notify();
    return true;
}

bool CBrannic_NewSol::WaitForAll()
{
    bool allEnded = true;
    {
        // Held while waiting so the server thread cannot change the list meanwhile; workers
        // never take this lock, so they can always finish.
        CLockGuard guard(m_lock);
        for (const std::shared_ptr<CWorker>& worker : m_workers)
            allEnded = worker->WaitForEnd(kNewSolStopWaitSeconds) && allEnded;
    }
    return WaitForEnd(kNewSolStopWaitSeconds) && allEnded;
}

void CBrannic_NewSol::SetPendingCamera(int32_t camera)
{
    // Stored before the signal, so the woken step finds it.
    m_nPendingCamera.store(camera);
    m_wake.Signal();
}

void CBrannic_NewSol::RequestStop()
{
    CThread::RequestStop();
    m_wake.Signal();
}

size_t CBrannic_NewSol::WorkerCount()
{
    CLockGuard guard(m_lock);
    return m_workers.size();
}

size_t CBrannic_NewSol::ClientCount() const
{
    CLockGuard guard(m_lock);
    size_t count = 0;
    for (const std::shared_ptr<CWorker>& worker : m_workers)
        count += worker->IsFinished() ? 0 : 1;
    return count;
}

std::vector<NewSolClientInfo> CBrannic_NewSol::Clients() const
{
    std::vector<NewSolClientInfo> clients;
    CLockGuard guard(m_lock);
    clients.reserve(m_workers.size());
    for (const std::shared_ptr<CWorker>& worker : m_workers) {
        if (!worker->IsFinished())
            clients.push_back(worker->Info());
    }
    return clients;
}

bool CBrannic_NewSol::RaiseEventFor(const std::vector<int>& clientIds, int32_t camera)
{
    bool any = false;
    CLockGuard guard(m_lock);
    for (const std::shared_ptr<CWorker>& worker : m_workers) {
        if (worker->IsFinished() ||
            std::find(clientIds.begin(), clientIds.end(), worker->ClientId()) == clientIds.end())
            continue;
        worker->SetPendingCamera(camera);
        any = true;
    }
    return any;
}

void CBrannic_NewSol::DisconnectClients(const std::vector<int>& clientIds)
{
    CLockGuard guard(m_lock);
    for (const std::shared_ptr<CWorker>& worker : m_workers) {
        if (std::find(clientIds.begin(), clientIds.end(), worker->ClientId()) != clientIds.end())
            worker->Disconnect();
    }
}

bool CBrannic_NewSol::OnThreadRun()
{
    if (IsStopRequested())
        return false;
    // Cleared before the pending event is read: a signal after this point leaves the descriptor
    // readable, so the wait below returns at once and the next step sees the new event.
    m_wake.Clear();
    if (m_hSocket == -1) {
        if (!OpenListeningSocket()) {
            // A port in use is retried quietly until it is free or a stop arrives.
            PauseUnlessStopped(kNewSolListenRetryMs);
            return true;
        }
        Log(FormatString("NEWSOL Server Listen(%d)", static_cast<int>(ListenPort())));
        // An event raised before the server listened has no one to go to.
        m_nPendingCamera.store(kNoPendingCamera);
    }
    if (IsStopRequested())
        return false;
    ReapEndedWorkers();
    DistributePendingEvent();
    if (IsStopRequested())
        return false;
    AcceptWaitingConnections();
    return true;
}

bool CBrannic_NewSol::OpenListeningSocket()
{
    ++m_nListenAttempts;
    int hSocket = TcpListen(m_nPort, true);
    if (hSocket == -1)
        return false;
    // The accept must never wait; a socket that cannot be made non-blocking is no use.
    if (!SetNonBlocking(hSocket, true)) {
        CloseSocket(hSocket);
        return false;
    }
    m_hSocket = hSocket;
    m_nListenPort.store(LocalPortOf(hSocket));
    return true;
}

void CBrannic_NewSol::PauseUnlessStopped(int ms)
{
    if (m_wake.Get() == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const auto start = SteadyClock::now();
    while (!IsStopRequested()) {
        const long long left = ms - ElapsedMs(start);
        if (left <= 0)
            return;
        // An event wakes this wait too; it is not what the pause waits for, so keep pausing.
        if (PollOne(m_wake.Get(), POLLIN, static_cast<int>(left)) > 0)
            m_wake.Clear();
    }
}

void CBrannic_NewSol::ReapEndedWorkers()
{
    std::vector<std::shared_ptr<CWorker>> ended;
    {
        CLockGuard guard(m_lock);
        // Once a stop is under way the workers end because of it; they are not reported.
        if (IsStopRequested())
            return;
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // Finished: its last step is done; ended: also a thread that never started.
            if ((*it)->IsFinished() || (*it)->IsEnded()) {
                (*it)->Stop();
                ended.push_back(*it);
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Logged and freed outside the lock; an ended worker's thread is joined at once.
    for (const std::shared_ptr<CWorker>& worker : ended) {
        Log(FormatString("Delete worker %s", worker->Name().c_str()));
        ServerEvent event;
        event.eKind = EServerEventKind::ClientClosed;
        event.nServerPort = ListenPort();
        event.strPeer = worker->Info().strPeer;
        m_journal.Add(std::move(event));
    }
}

void CBrannic_NewSol::DistributePendingEvent()
{
    // Taken in one exchange, so an event raised meanwhile waits for the next step.
    const int64_t camera = m_nPendingCamera.exchange(kNoPendingCamera);
    if (camera == kNoPendingCamera)
        return;
    CLockGuard guard(m_lock);
    for (const std::shared_ptr<CWorker>& worker : m_workers)
        worker->SetPendingCamera(camera);
}

void CBrannic_NewSol::AcceptWaitingConnections()
{
    for (int accepted = 0; accepted < kNewSolMaxAcceptsPerStep; ++accepted) {
        if (IsStopRequested())
            return;
        const int result = AcceptOneConnection();
        if (result > 0)
            continue;
        if (result < 0) {
            // Out of descriptors or memory: the socket stays readable, so pause for real
            // rather than spin.
            PauseUnlessStopped(kNewSolIdleWaitMs);
        } else if (accepted == 0) {
            // Nobody is waiting: wait for the next connection instead of sleeping blind, so it
            // is accepted as soon as it arrives; an event or a stop ends the wait at once.
            PollOneOrWake(m_hSocket, POLLIN, m_wake.Get(), kNewSolIdleWaitMs);
        }
        return;
    }
    // The bound was reached: the next step reaps, hands out events and accepts the rest.
}

int CBrannic_NewSol::AcceptOneConnection()
{
    const int hClient = TcpAccept(m_hSocket);
    if (hClient < 0) {
        const int error = errno;
        // A connection reset while it waited in the queue is gone; the next may be there.
        if (error == EINTR || error == ECONNABORTED)
            return 1;
        return error == EAGAIN || error == EWOULDBLOCK ? 0 : -1;
    }

    const std::string peerAddress = PeerAddressOf(hClient);
    Log(FormatString("[%s : sock=%d] connected..", peerAddress.c_str(), hClient));

    auto worker = std::make_shared<CWorker>(hClient, this, m_nNextClientId++, PeerEndpointOf(hClient));
    {
        // In the list before its thread runs: once the worker reports itself active, an event
        // raised at that moment reaches it and a stop waits for it.
        CLockGuard guard(m_lock);
        m_workers.push_back(worker);
    }
    ServerEvent event;
    event.eKind = EServerEventKind::ClientConnected;
    event.nServerPort = ListenPort();
    event.strPeer = worker->Info().strPeer;
    m_journal.Add(std::move(event));
    worker->Start();
    // A stop that walked the list before the thread was running still reaches it.
    if (IsStopRequested())
        worker->Stop();
    return 1;
}
