// The NewSol bell's loop: one thread waits on the listening socket, the wake-up and every
// connection together in one epoll set, so no client ever waits for another. Pushing threads
// only queue frames and wake it; the loop does all the reading, writing, closing and logging of
// the connections.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>

#include "config/format.h"
#include "config/hex_text.h"
#include "emulators/emulators_limits.h"
#include "emulators/newsol_worker.h"
#include "net/elapsed_time.h"
#include "net/net_tap.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"

namespace {

// Milliseconds from now until when, rounded up so a wait never ends just before it; 0 when past.
int MsUntil(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point when)
{
    if (when <= now)
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

bool CBrannic_NewSol::OnThreadRun()
{
    if (IsStopRequested())
        return false;
    if (m_hSocket == -1) {
        if (!OpenListeningSocket()) {
            // A port in use is retried quietly until it is free or a stop arrives.
            PauseUnlessStopped(kNewSolListenRetryMs);
            return true;
        }
        Log(FormatString("NEWSOL Server Listen(%d)", static_cast<int>(ListenPort())));
    }
    if (IsStopRequested())
        return false;

    int waitMs = ServeFaultTimers(ExpirePartialFrames(kNewSolIdleWaitMs));
    // Frames left over from the last round are written, and their lines logged, without waiting.
    if (!m_vecWriteAgain.empty() || !m_vecSentLines.empty())
        waitMs = 0;
    if (m_bAcceptPaused) {
        const Clock::time_point now = Clock::now();
        if (now >= m_tpAcceptPausedUntil) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = this;
            m_bAcceptPaused = ::epoll_ctl(m_hEpoll, EPOLL_CTL_MOD, m_hSocket, &event) != 0;
        }
        if (m_bAcceptPaused)
            waitMs = std::min(waitMs, std::max(MsUntil(now, m_tpAcceptPausedUntil), 1));
    }
    ServeReadySockets(waitMs);
    if (IsStopRequested())
        return false;
    ServeRequests();
    if (IsStopRequested())
        return false;
    LogSentLines(true);
    m_vecClosed.clear();
    return true;
}

void CBrannic_NewSol::OnThreadEnd()
{
    std::vector<std::unique_ptr<CWorker>> workers;
    {
        CLockGuard guard(m_mtxWorkers);
        workers.swap(m_vecWorkers);
        m_vecReady.clear();
        m_vecCloseRequests.clear();
    }
    m_vecSentLines.clear();
    m_vecWriteAgain.clear();
    m_vecPartial.clear();
    m_vecClosed.clear();
    workers.clear(); // each closes its socket: a stop ends the connections without a line
}

bool CBrannic_NewSol::OpenListeningSocket()
{
    ++m_nListenAttempts;
    if (m_hEpoll == -1) {
        m_hEpoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_hEpoll == -1)
            return false;
        if (m_hWake.Get() != -1) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = &m_hWake;
            ::epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, m_hWake.Get(), &event);
        }
    }
    int hSocket = TcpListen(m_nPort, true);
    if (hSocket == -1)
        return false;
    // The accept must never wait; a socket that cannot be made non-blocking is no use.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = this;
    if (!SetNonBlocking(hSocket, true) || ::epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, hSocket, &event) != 0) {
        CloseSocket(hSocket);
        return false;
    }
    m_hSocket = hSocket;
    m_nListenPort.store(LocalPortOf(hSocket));
    return true;
}

void CBrannic_NewSol::PauseUnlessStopped(int ms)
{
    if (m_hWake.Get() == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const auto start = SteadyClock::now();
    while (!IsStopRequested()) {
        const long long left = ms - ElapsedMs(start);
        if (left <= 0)
            return;
        // Frames to write wake this wait too; with no one listening there is no one to write to.
        if (PollOne(m_hWake.Get(), POLLIN, static_cast<int>(left)) > 0)
            m_hWake.Clear();
    }
}

void CBrannic_NewSol::ServeReadySockets(int waitMs)
{
    epoll_event events[kNewSolEpollBatch];
    const int count = ::epoll_wait(m_hEpoll, events, kNewSolEpollBatch, waitMs);
    if (count < 0) {
        // Only a broken descriptor set makes the wait fail; pause rather than spin.
        if (errno != EINTR)
            PauseUnlessStopped(kNewSolIdleWaitMs);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (IsStopRequested())
            return;
        void* const tag = events[i].data.ptr;
        if (tag == &m_hWake) {
            // Cleared before the requests are taken: a push after this point wakes the next wait.
            m_hWake.Clear();
            continue;
        }
        if (tag == this) {
            AcceptWaitingConnections();
            continue;
        }
        CWorker& worker = *static_cast<CWorker*>(tag);
        if (!worker.m_bClosed && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0)
            ReadFrom(worker);
        if (!worker.m_bClosed && (events[i].events & EPOLLOUT) != 0)
            WriteTo(worker);
    }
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
            // Out of descriptors or memory: the listening socket stays readable, so it leaves the
            // set for a while rather than spin the loop; the clients go on being served.
            epoll_event event{};
            event.data.ptr = this;
            ::epoll_ctl(m_hEpoll, EPOLL_CTL_MOD, m_hSocket, &event);
            m_bAcceptPaused = true;
            m_tpAcceptPausedUntil = Clock::now() + std::chrono::milliseconds(kNewSolAcceptFailurePauseMs);
        }
        return;
    }
    // The bound was reached: the next round accepts the rest.
}

int CBrannic_NewSol::AcceptOneConnection()
{
    const int hClient = TcpAccept(m_hSocket);
    if (hClient < 0) {
        const int error = errno;
        // A connection reset while it waited in the queue is gone; the next may be there.
        if (error == ECONNABORTED)
            return 1;
        return error == EAGAIN || error == EWOULDBLOCK ? 0 : -1;
    }

    ::setsockopt(hClient, SOL_SOCKET, SO_SNDBUF, &kNewSolSendBufferBytes, sizeof kNewSolSendBufferBytes);
    auto owned = std::make_unique<CWorker>(hClient, m_nNextClientId, PeerEndpointOf(hClient));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = owned.get();
    if (::epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, hClient, &event) != 0)
        return -1; // the worker closes the connection; the kernel has no room to watch it
    ++m_nNextClientId;
    CWorker& worker = *owned;
    LogSentLines();
    Log(FormatString("[%s : sock=%d] connected..", PeerAddressOf(hClient).c_str(), hClient));
    {
        // Listed before its first line: once a client is reported active, a push at that moment
        // reaches it.
        CLockGuard guard(m_mtxWorkers);
        m_vecWorkers.push_back(std::move(owned));
    }
    ServerEvent serverEvent;
    serverEvent.eKind = EServerEventKind::ClientConnected;
    serverEvent.nServerPort = ListenPort();
    serverEvent.strPeer = worker.Peer();
    m_journal.Add(std::move(serverEvent));
    Log(FormatString("Worker %s activated..", worker.Name().c_str()));
    return 1;
}

void CBrannic_NewSol::ReadFrom(CWorker& worker)
{
    uint8_t buffer[kNewSolReadChunkBytes];
    const long received = TcpRecvSome(worker.Socket(), buffer, sizeof buffer);
    if (received < 0 && WouldBlock(errno))
        return;
    if (received <= 0) {
        // Closed by the client, or broken.
        CloseWorker(worker);
        return;
    }
    const Clock::time_point now = Clock::now();
    size_t used = 0;
    while (used < static_cast<size_t>(received)) {
        bool whole = false;
        used += worker.Consume(buffer + used, static_cast<size_t>(received) - used, now, whole);
        if (IsStopRequested())
            return;
        if (whole && !HandleFrame(worker, worker.Frame())) {
            // The client has finished with this bell.
            CloseWorker(worker);
            return;
        }
    }
    if (worker.HasPartialFrame()) {
        if (!worker.m_bListedPartial) {
            worker.m_bListedPartial = true;
            m_vecPartial.push_back(&worker);
        }
    } else if (worker.m_bWriteHeld) {
        worker.m_bWriteHeld = false;
        WriteTo(worker);
    }
}

bool CBrannic_NewSol::HandleFrame(CWorker& worker, const NewSolFrame& frame)
{
    int32_t camera = -1;
    if (!ReadNewSolCameraId(frame, camera))
        camera = -1;
    worker.NoteFrameRead(frame.Type(), camera);
    if (HasLogTarget()) {
        LogSentLines();
        Log(FormatString("RECV[%s]: %s", worker.Name().c_str(), DumpNewSolFrame(frame).c_str()));
        Log(DescribeNewSolFrame(frame));
    }
    ServerEvent event;
    event.eKind = EServerEventKind::FrameReceived;
    event.nServerPort = ListenPort();
    event.strPeer = worker.Peer();
    event.nFrameType = frame.Type();
    event.nCamera = camera;
    m_journal.Add(std::move(event));
    return frame.Type() != kNewSolTypeBroadcastingEnd;
}

void CBrannic_NewSol::ServeRequests()
{
    std::vector<CWorker*> ready;
    std::vector<CWorker*> closing;
    {
        CLockGuard guard(m_mtxWorkers);
        ready.swap(m_vecReady);
        closing.swap(m_vecCloseRequests);
    }
    for (CWorker* worker : closing) {
        if (!worker->m_bClosed)
            CloseWorker(*worker);
    }
    // The ones left over from the last round go first: their frames were pushed earlier.
    std::vector<CWorker*> writing;
    writing.swap(m_vecWriteAgain);
    writing.insert(writing.end(), ready.begin(), ready.end());
    for (CWorker* worker : writing) {
        if (IsStopRequested())
            return;
        if (!worker->m_bClosed)
            WriteTo(*worker);
    }
}

void CBrannic_NewSol::WriteTo(CWorker& worker)
{
    if (worker.HasPartialFrame()) {
        // A connection takes turns as it always has: the frame it is sending is read (or
        // dropped once its time is up) before the next event frame goes to it. Its frames wait
        // in its queue meanwhile.
        worker.m_bWriteHeld = true;
        WatchWritable(worker, false);
        return;
    }
    // A frame half written the usual way finishes that way before the hook takes the next.
    if (worker.m_bFrameActive ||
        (m_bFrameFaultHook.load(std::memory_order_relaxed) && worker.m_nSentOffset == 0)) {
        WriteThroughHook(worker);
        return;
    }
    int32_t cameras[kNewSolWriteBatchFrames];
    uint8_t bytes[kNewSolWriteBatchFrames * kNewSolEventFrameBytes];
    for (int turn = 0; turn < kNewSolWriteBatchesPerTurn; ++turn) {
        size_t count = 0;
        {
            CLockGuard guard(m_mtxWorkers);
            // A client being closed takes no more frames; its close request is on the way.
            if (worker.m_bClosing)
                return;
            count = worker.PeekQueue(cameras, kNewSolWriteBatchFrames);
            if (count == 0)
                worker.m_bScheduled = false; // the next push lists it again
        }
        if (count == 0) {
            WatchWritable(worker, false);
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            const auto frame = BuildNewSolEventFrame(cameras[i]);
            std::memcpy(bytes + i * kNewSolEventFrameBytes, frame.data(), frame.size());
        }
        const size_t total = count * kNewSolEventFrameBytes;
        const size_t offset = worker.m_nSentOffset;
        const ssize_t sent = ::send(worker.Socket(), bytes + offset, total - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (WouldBlock(errno)) {
                // Full: epoll says when there is room again.
                WatchWritable(worker, true);
                return;
            }
            NetTapSocketError(worker.Socket(), errno);
            LogSentLines();
            Log("SendMessage failed..");
            CloseWorker(worker);
            return;
        }
        NetTapBytes(worker.Socket(), true, bytes + offset, static_cast<size_t>(sent));
        const size_t written = offset + static_cast<size_t>(sent);
        const size_t done = written / kNewSolEventFrameBytes;
        worker.m_nSentOffset = written % kNewSolEventFrameBytes;
        bool drained = false;
        if (done > 0) {
            CLockGuard guard(m_mtxWorkers);
            worker.PopQueue(done);
            drained = worker.QueuedFrames() == 0;
            if (drained)
                worker.m_bScheduled = false; // the next push lists it again
        }
        worker.NoteFramesSent(done);
        if (HasLogTarget()) {
            for (size_t i = 0; i < done; ++i)
                m_vecSentLines.push_back({&worker.Name(), cameras[i]});
        }
        if (written < total) {
            WatchWritable(worker, true);
            return;
        }
        if (drained) {
            WatchWritable(worker, false);
            return;
        }
    }
    // Its share of this round is written; the rest follows in the next.
    m_vecWriteAgain.push_back(&worker);
}

void CBrannic_NewSol::WatchWritable(CWorker& worker, bool watch)
{
    if (worker.m_bWaitingWritable == watch)
        return;
    epoll_event event{};
    event.events = watch ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.ptr = &worker;
    if (::epoll_ctl(m_hEpoll, EPOLL_CTL_MOD, worker.Socket(), &event) == 0)
        worker.m_bWaitingWritable = watch;
}

int CBrannic_NewSol::ExpirePartialFrames(int waitMs)
{
    if (m_vecPartial.empty())
        return waitMs;
    const Clock::time_point now = Clock::now();
    size_t kept = 0;
    for (CWorker* worker : m_vecPartial) {
        if (worker->HasPartialFrame() && worker->PartialDeadline() <= now)
            worker->DropPartialFrame(); // not whole in time: dropped, the next frame read whole
        if (!worker->HasPartialFrame()) {
            worker->m_bListedPartial = false;
            if (worker->m_bWriteHeld) {
                // Its frames go out in this round's turn of writing.
                worker->m_bWriteHeld = false;
                m_vecWriteAgain.push_back(worker);
            }
            continue;
        }
        waitMs = std::min(waitMs, MsUntil(now, worker->PartialDeadline()));
        m_vecPartial[kept++] = worker;
    }
    m_vecPartial.resize(kept);
    return waitMs;
}

void CBrannic_NewSol::CloseWorker(CWorker& worker)
{
    worker.m_bClosed = true;
    worker.CloseConnection();
    std::unique_ptr<CWorker> owned;
    {
        CLockGuard guard(m_mtxWorkers);
        const auto listed = std::lower_bound(
            m_vecWorkers.begin(), m_vecWorkers.end(), worker.ClientId(),
            [](const std::unique_ptr<CWorker>& item, int id) { return item->ClientId() < id; });
        if (listed != m_vecWorkers.end() && listed->get() == &worker) {
            owned = std::move(*listed);
            m_vecWorkers.erase(listed);
        }
        m_vecReady.erase(std::remove(m_vecReady.begin(), m_vecReady.end(), &worker), m_vecReady.end());
        m_vecCloseRequests.erase(std::remove(m_vecCloseRequests.begin(), m_vecCloseRequests.end(), &worker),
                                 m_vecCloseRequests.end());
    }
    if (worker.m_bListedPartial)
        m_vecPartial.erase(std::remove(m_vecPartial.begin(), m_vecPartial.end(), &worker), m_vecPartial.end());
    m_vecWriteAgain.erase(std::remove(m_vecWriteAgain.begin(), m_vecWriteAgain.end(), &worker),
                          m_vecWriteAgain.end());
    if (worker.m_bListedTimer)
        m_vecFaultTimers.erase(std::remove(m_vecFaultTimers.begin(), m_vecFaultTimers.end(), &worker),
                               m_vecFaultTimers.end());
    LogSentLines();
    Log(FormatString("Worker %s abnormal exit..", worker.Name().c_str()));
    Log(FormatString("Delete worker %s", worker.Name().c_str()));
    ServerEvent event;
    event.eKind = EServerEventKind::ClientClosed;
    event.nServerPort = ListenPort();
    event.strPeer = worker.Peer();
    m_journal.Add(std::move(event));
    // Freed at the end of the round: events of this round may still name it.
    m_vecClosed.push_back(std::move(owned));
}

void CBrannic_NewSol::LogSentLines(bool yieldToRequests)
{
    if (m_vecSentLines.empty())
        return;
    bool haveCamera = false;
    int32_t camera = 0;
    std::string dump;
    std::string cameraLine;
    size_t logged = 0;
    for (; logged < m_vecSentLines.size(); ++logged) {
        if (IsStopRequested())
            break;
        if (yieldToRequests && logged > 0 && logged % kNewSolSentLinesPerLook == 0 &&
            m_vecSentLines.size() - logged <= kNewSolMaxPendingSentLines) {
            bool waiting = false;
            {
                CLockGuard guard(m_mtxWorkers);
                waiting = !m_vecReady.empty() || !m_vecCloseRequests.empty();
            }
            if (waiting) {
                // The workers named stay alive: one closed logs every pending line first.
                m_vecSentLines.erase(m_vecSentLines.begin(), m_vecSentLines.begin() + static_cast<std::ptrdiff_t>(logged));
                return;
            }
        }
        const SentLine& line = m_vecSentLines[logged];
        // A push sends the same frame to every client: its dump and camera line are made once
        // for a run of lines of one camera, each line joined without a format pass.
        if (!haveCamera || line.nCamera != camera) {
            haveCamera = true;
            camera = line.nCamera;
            const auto frame = BuildNewSolEventFrame(camera);
            dump = HexEncode(frame.data(), frame.size(), EHexCase::Upper, ' ', true);
            cameraLine = "  - Event Trigger Camera[" + std::to_string(camera) + "]";
        }
        std::string sent;
        sent.reserve(8 + line.pWorkerName->size() + dump.size());
        sent += "SENT[";
        sent += *line.pWorkerName;
        sent += "]: ";
        sent += dump;
        Log(sent);
        Log(cameraLine);
    }
    m_vecSentLines.clear();
    if (m_vecSentLines.capacity() > kNewSolMaxPendingSentLines)
        std::vector<SentLine>().swap(m_vecSentLines); // a burst's room is not kept
}
