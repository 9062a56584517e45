// The audio-clip server's loop: one thread polls the listening socket and every open connection
// together, so a silent client never holds up another.

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "config/encoding.h"
#include "config/format.h"
#include "emulators/frame_fault.h"
#include "emulators/lock.h"
#include "http/http_connection.h"
#include "http/http_server.h"
#include "net/net_tap.h"
#include "net/send_hook.h"
#include "net/socket_util.h"
#include "net/tcp_listener.h"

namespace {

// Milliseconds from now until when, rounded up so a wait never ends just before it; 0 when past.
int MsUntil(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point when)
{
    if (when <= now)
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

} // namespace

bool CBrannic_HttpServer::OnThreadRun()
{
    if (IsStopRequested())
        return false;
    if (m_hSocket == -1) {
        errno = 0;
        m_hSocket = TcpListen(m_nPort, false);
        if (m_hSocket == -1) {
            m_nListenError.store(errno != 0 ? errno : EADDRINUSE);
            Log(FormatString("HTTP Server listen(%d) failed..", static_cast<int>(m_nPort)));
            return false;
        }
        Log(FormatString("HTTP Server listen(%d)", static_cast<int>(m_nPort)));
        // The line above says nothing of TLS; a VMS pointed at http:// would only see failures.
        if (m_pServerTls)
            Log("HTTP Server speaks HTTPS, certificate subject: " +
                Utf8ToAnsi(m_pServerTls->CertificateSubject()));
        // Published after the line, so whoever sees the port also finds the line logged.
        m_nListenPort.store(LocalPortOf(m_hSocket));
        NotifyListenState(false);
    }
    ServeRound();
    return true;
}

void CBrannic_HttpServer::ServeRound()
{
    Clock::time_point now = Clock::now();
    const bool accepting = now >= m_tpAcceptPausedUntil;
    int waitMs = kHttpAcceptWaitMs;
    if (!accepting)
        waitMs = std::min(waitMs, MsUntil(now, m_tpAcceptPausedUntil));

    // Entry 0 the wake-up, entry 1 the listening socket (skipped by poll when not accepting),
    // then one entry per connection in list order.
    std::vector<pollfd>& entries = m_vecPollEntries;
    entries.clear();
    entries.push_back({m_hWake.Get(), POLLIN, 0});
    entries.push_back({accepting ? m_hSocket : -1, POLLIN, 0});
    for (const std::unique_ptr<CHttpConnection>& connection : m_vecConnections) {
        entries.push_back({connection->Handle(), connection->WaitEvents(), 0});
        waitMs = std::min(waitMs, MsUntil(now, connection->WakeAt()));
    }
    if (PollEntries(entries.data(), entries.size(), waitMs) < 0) {
        // Only a broken set of descriptors makes poll fail; pause rather than spin.
        PollOne(m_hWake.Get(), POLLIN, kHttpAcceptFailurePauseMs);
        return;
    }
    // Only a stop signals the wake-up, and a stop ends the loop: clearing it is all there is.
    if (entries[0].revents != 0)
        m_hWake.Clear();
    if (IsStopRequested())
        return;

    now = Clock::now();
    size_t kept = 0;
    for (size_t i = 0; i < m_vecConnections.size(); ++i) {
        if (!ServeConnection(*m_vecConnections[i], entries[2 + i].revents, now))
            m_vecConnections[kept++] = std::move(m_vecConnections[i]);
    }
    m_vecConnections.resize(kept); // closes the finished ones
    if (entries[1].revents != 0)
        AcceptConnections(now);
}

void CBrannic_HttpServer::AcceptConnections(Clock::time_point now)
{
    for (int accepted = 0; accepted < kHttpMaxAcceptsPerStep;) {
        const int hClient = TcpAccept(m_hSocket);
        if (hClient < 0) {
            const int error = errno;
            // A connection reset while it waited in the queue is gone; the next may be there.
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error != EAGAIN && error != EWOULDBLOCK)
                m_tpAcceptPausedUntil = now + std::chrono::milliseconds(kHttpAcceptFailurePauseMs);
            return;
        }
        // The accepted socket stays non-blocking: the loop waits for it with poll.
        // Over TLS the read time-out bounds handshake and request together, so a client that
        // stalls the handshake (or speaks plain HTTP) is dropped as soon as a silent plain one.
        auto connection = std::make_unique<CHttpConnection>(
            hClient, PeerEndpointOf(hClient), now + std::chrono::milliseconds(kHttpServerReadTimeoutMs),
            m_pServerTls.get());
        ++accepted;
        if (m_vecConnections.size() >= kMaxHttpConnections)
            CloseLongestIdle();
        // A client usually sends its request right behind the connect: try it at once rather
        // than a poll round later.
        if (!ServeConnection(*connection, POLLIN, now))
            m_vecConnections.push_back(std::move(connection));
    }
}

void CBrannic_HttpServer::CloseLongestIdle()
{
    const auto idlest = std::min_element(
        m_vecConnections.begin(), m_vecConnections.end(),
        [](const std::unique_ptr<CHttpConnection>& a, const std::unique_ptr<CHttpConnection>& b) {
            return a->LastActivity() < b->LastActivity();
        });
    if (idlest != m_vecConnections.end())
        m_vecConnections.erase(idlest); // closes it
}

bool CBrannic_HttpServer::ServeConnection(CHttpConnection& connection, short revents, Clock::time_point now)
{
    const char* client = connection.Peer().c_str();
    if (!connection.IsReplying()) {
        CHttpConnection::EStep step = CHttpConnection::EStep::Pending;
        if (revents != 0)
            step = connection.Receive();
        // At the read time-out a request whose header block came is answered as far as it came.
        if (step == CHttpConnection::EStep::Pending && now >= connection.Deadline())
            step = connection.HasHeader() ? CHttpConnection::EStep::Request : CHttpConnection::EStep::Failed;
        if (step == CHttpConnection::EStep::Pending)
            return false;
        std::string header;
        std::string body;
        if (step != CHttpConnection::EStep::Request || !connection.TakeRequest(header, body)) {
            const std::string tlsProblem = connection.TlsHandshakeProblem();
            if (!tlsProblem.empty())
                Log(FormatString("[%s] %s..", client, tlsProblem.c_str()));
            else
                Log(FormatString("[%s] receiving a request failed..", client));
            return true;
        }
        std::string reply = AnswerRequest(header, body, connection.Peer(), connection.Endpoint());
        std::shared_ptr<const CFrameFaultHook> hook;
        {
            CLockGuard guard(m_mtxAnswer);
            hook = m_pAnswerFaultHook;
        }
        FrameFaultAction action;
        ++m_nAnswers;
        if (hook && hook->FaultFrame(m_nAnswers, 0, reply, action)) {
            for (const std::string& message : action.vecMessages) {
                NetTapComment(connection.Handle(), message);
                Log(message);
            }
            if (action.nPieceBytes > 0) {
                // Each piece its own segment.
                const int yes = 1;
                ::setsockopt(connection.Handle(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            }
            connection.StartShapedReply(std::move(action),
                                        std::chrono::milliseconds(kHttpServerSendTimeoutMs));
        } else {
            connection.StartReply(std::move(reply),
                                  Clock::now() + std::chrono::milliseconds(kHttpServerSendTimeoutMs));
        }
        revents = POLLOUT; // most replies leave at once
    }
    CHttpConnection::EStep step = CHttpConnection::EStep::Pending;
    if (revents != 0 || connection.WaitOver(now))
        step = connection.Send();
    if (step == CHttpConnection::EStep::Sent) {
        if (connection.ShapedEnd() == EFrameFaultEnd::Reset)
            EndConnectionInPlace(connection.Handle(), true);
        return true; // closed after its answer, as every connection is
    }
    if (step == CHttpConnection::EStep::Failed || now >= connection.Deadline()) {
        Log(FormatString("[%s] sending a response failed..", client));
        return true;
    }
    return false;
}
