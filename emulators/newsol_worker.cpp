#include "emulators/newsol_worker.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

#include "config/format.h"
#include "config/hex_text.h"
#include "net/elapsed_time.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

namespace {

// The rest of an oversized frame is read and dropped in pieces of this size.
constexpr size_t kSkipChunkBytes = 4096;

// Errors after which a connection is given up; any other (would-block above all) keeps it.
bool IsBrokenConnection(int error)
{
    switch (error) {
    case ENETDOWN:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT:
    case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace

CBrannic_NewSol::CWorker::CWorker(int hSocket, CBrannic_NewSol* pOwner, int clientId, std::string peer)
    : m_strWorkerName(FormatString("newsol-worker[%d]", hSocket)), m_hSocket(hSocket),
      m_pOwner(pOwner), m_nClientId(clientId), m_strPeer(std::move(peer)),
      m_tConnected(std::chrono::system_clock::now())
{
}

CBrannic_NewSol::CWorker::~CWorker()
{
    // The thread uses the socket and the name until its end: join before either goes.
    StopThread();
    CloseSocket(m_hSocket);
}

bool CBrannic_NewSol::CWorker::Start()
{
    return StartThread(m_strWorkerName);
}

bool CBrannic_NewSol::CWorker::Stop()
{
    RequestStop();
    return true;
}

void CBrannic_NewSol::CWorker::SetPendingCamera(int64_t camera)
{
    // Stored before the signal, so the woken step finds it.
    m_nPendingCamera.store(camera);
    m_wake.Signal();
}

void CBrannic_NewSol::CWorker::RequestStop()
{
    CThread::RequestStop();
    m_wake.Signal();
}

void CBrannic_NewSol::CWorker::Disconnect()
{
    m_bDisconnectRequested.store(true);
    m_wake.Signal();
}

NewSolClientInfo CBrannic_NewSol::CWorker::Info() const
{
    NewSolClientInfo info;
    info.nId = m_nClientId;
    info.strPeer = m_strPeer;
    info.tConnected = m_tConnected;
    info.nFramesSent = m_nFramesSent.load();
    info.nFramesReceived = m_nFramesReceived.load();
    const int64_t lastFrame = m_nLastFrame.load();
    info.nLastFrameType = static_cast<int>(lastFrame >> 32);
    info.nLastCamera = static_cast<int32_t>(static_cast<uint32_t>(lastFrame & 0xFFFFFFFF));
    return info;
}

void CBrannic_NewSol::CWorker::OnThreadEnd()
{
    m_bFinished.store(true);
    m_pOwner->WakeToReap();
}

bool CBrannic_NewSol::CWorker::OnThreadStart()
{
    m_pOwner->Log(FormatString("Worker %s activated..", m_strWorkerName.c_str()));
    return true;
}

void CBrannic_NewSol::CWorker::OnThreadFailed()
{
    if (!IsStopRequested())
        m_pOwner->Log(FormatString("Worker %s abnormal exit..", m_strWorkerName.c_str()));
}

bool CBrannic_NewSol::CWorker::OnThreadRun()
{
    if (m_hSocket == -1)
        return false;
    // Cleared before the pending event is read: a signal after this point leaves the descriptor
    // readable, so the wait for data returns at once and the next step sends the new event.
    m_wake.Clear();
    if (m_bDisconnectRequested.load()) {
        // Closed from this side on request; ends like a connection the client closed.
        CloseSocket(m_hSocket);
        return false;
    }
    if (!SendPendingEvent())
        return false;
    if (IsStopRequested())
        return false;

    NewSolFrame frame;
    if (!ReceiveFrame(frame))
        return true;
    if (IsStopRequested())
        return false;

    int32_t camera = -1;
    if (!ReadNewSolCameraId(frame, camera))
        camera = -1;
    m_nLastFrame.store((static_cast<int64_t>(frame.Type()) << 32) | static_cast<uint32_t>(camera));
    ++m_nFramesReceived;
    if (m_pOwner->HasLogTarget()) {
        m_pOwner->Log(FormatString("RECV[%s]: %s", m_strWorkerName.c_str(),
                                   DumpNewSolFrame(frame).c_str()));
        m_pOwner->Log(DescribeNewSolFrame(frame));
    }
    ServerEvent event;
    event.eKind = EServerEventKind::FrameReceived;
    event.nServerPort = m_pOwner->ListenPort();
    event.strPeer = m_strPeer;
    event.nFrameType = frame.Type();
    event.nCamera = camera;
    m_pOwner->Journal().Add(std::move(event));
    if (frame.Type() == kNewSolTypeBroadcastingEnd) {
        // The client has finished with this bell.
        CloseSocket(m_hSocket);
        return false;
    }
    return true;
}

bool CBrannic_NewSol::CWorker::SendPendingEvent()
{
    // Taken in one exchange, so an event handed over meanwhile is sent by the next step.
    const int64_t pending = m_nPendingCamera.exchange(CBrannic_NewSol::kNoPendingCamera);
    if (pending == CBrannic_NewSol::kNoPendingCamera)
        return true;
    const int32_t camera = static_cast<int32_t>(pending);
    const auto frame = BuildNewSolEventFrame(camera);
    const int sent = TcpSendAll(m_hSocket, frame.data(), static_cast<int>(frame.size()), kSendTimeoutMs);
    if (sent != static_cast<int>(frame.size())) {
        CloseSocket(m_hSocket);
        m_pOwner->Log("SendMessage failed..");
        return false;
    }
    ++m_nFramesSent;
    const std::string dump = HexEncode(frame.data(), frame.size(), EHexCase::eUpper, ' ', true);
    if (IsStopRequested())
        return false;
    m_pOwner->Log(FormatString("SENT[%s]: %s", m_strWorkerName.c_str(), dump.c_str()));
    m_pOwner->Log(FormatString("  - Event Trigger Camera[%d]", camera));
    return true;
}

bool CBrannic_NewSol::CWorker::ReceiveFrame(NewSolFrame& frame)
{
    // Come back after a short idle wait, or at once when an event or a stop wakes the thread.
    const int ready = PollOneOrWake(m_hSocket, POLLIN, m_wake.Get(), kReadSliceMs);
    if (ready == 0 || ready == kPollWoken)
        return false;
    if (ready < 0) {
        CheckConnection();
        return false;
    }

    int received = ReceiveBytes(frame.header.data(), frame.header.size(), kReceiveTimeoutMs);
    if (received <= 0) {
        CheckConnection();
        return false;
    }
    if (received < static_cast<int>(frame.header.size()))
        return false; // an incomplete header is dropped

    // Body and end marker, kept up to a fixed bound whatever the header announces.
    const size_t announced = size_t{NewSolBodyLength(frame.header.data())} + 1;
    const size_t wanted = std::min(announced, frame.body.size());
    received = ReceiveBytes(frame.body.data(), wanted, kReceiveTimeoutMs);
    if (received <= 0) {
        CheckConnection();
        return false;
    }
    if (received != static_cast<int>(wanted))
        return false; // a body shorter than announced is dropped
    frame.nBodyBytes = wanted;
    // The rest of an oversized frame is read and discarded, so the next frame starts where the
    // client meant it to; a frame whose rest does not arrive in time is dropped.
    if (announced > wanted && !SkipBytes(announced - wanted, kReceiveTimeoutMs))
        return false;
    return true;
}

int CBrannic_NewSol::CWorker::ReceiveBytes(uint8_t* buffer, size_t capacity, int timeoutMs)
{
    const auto start = SteadyClock::now();
    size_t received = 0;
    while (received < capacity) {
        const long long left = timeoutMs - ElapsedMs(start);
        if (left <= 0 || IsStopRequested())
            break;
        const int ready = PollOneOrWake(m_hSocket, POLLIN, m_wake.Get(),
                                        static_cast<int>(std::min<long long>(left, kReadSliceMs)));
        if (ready < 0)
            return -1;
        if (ready == kPollWoken) {
            // A stop ends the read at the top of the loop; an event waits until this frame is
            // read, and the next step finds it in m_nPendingCamera (it is read after a Clear).
            m_wake.Clear();
            continue;
        }
        if (ready == 0)
            continue;
        const long result = TcpRecvSome(m_hSocket, buffer + received, capacity - received);
        if (result == 0)
            return -1; // the peer closed the connection
        if (result < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return -1;
        }
        received += static_cast<size_t>(result);
    }
    return static_cast<int>(received);
}

bool CBrannic_NewSol::CWorker::SkipBytes(size_t count, int timeoutMs)
{
    const auto start = SteadyClock::now();
    uint8_t scratch[kSkipChunkBytes];
    while (count > 0) {
        const long long left = timeoutMs - ElapsedMs(start);
        if (left <= 0 || IsStopRequested())
            return false;
        const int received = ReceiveBytes(scratch, std::min(count, sizeof scratch), static_cast<int>(left));
        if (received < 0) {
            CheckConnection();
            return false;
        }
        count -= static_cast<size_t>(received);
    }
    return true;
}

void CBrannic_NewSol::CWorker::CheckConnection()
{
    if (m_hSocket == -1)
        return;
    uint8_t byte = 0;
    const ssize_t result = ::recv(m_hSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (result == 0 || (result < 0 && IsBrokenConnection(errno)))
        CloseSocket(m_hSocket);
}
