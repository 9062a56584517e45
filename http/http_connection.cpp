/*
 * Moves one connection through reading a request and writing a reply in steps that return when the
 * stream would block. Receive gathers bytes in m_reader until it reports Request; the owner then
 * takes the request and starts a plain or shaped reply, after which Send is called until it
 * reports Sent. m_tpDeadline serves both phases in turn and m_tpNext holds back shaped pieces; the
 * deadline is only set and reported here, and the owner's loop must act on it.
 */
#include "http/http_connection.h"

#include <algorithm>

#include <utility>

#include "net/byte_stream.h"
#include "net/tls_stream.h"

CHttpConnection::CHttpConnection(int hSocket, std::string peerEndpoint, Clock::time_point readDeadline,
                                 const CTlsContext* pTls)
    : m_hSocket(hSocket), m_strEndpoint(std::move(peerEndpoint)),
      m_strPeer(m_strEndpoint.substr(0, m_strEndpoint.rfind(':'))), m_tpDeadline(readDeadline),
      m_tpLastActivity(Clock::now())
{
    if (pTls != nullptr) {
        std::unique_ptr<CTlsStream> tls = CTlsStream::CreateServer(*pTls, hSocket);
        m_pTls = tls.get();
        m_pStream = std::move(tls);
    }
    // Out of memory for TLS: a plain stream the handshake-less peer fails on, never a null one.
    if (!m_pStream)
        m_pStream = std::make_unique<CPlainStream>(hSocket);
}

CHttpConnection::~CHttpConnection()
{
    // The close alert, if the socket takes it now; the socket closes right after.
    if (m_pTls != nullptr)
        m_pTls->ShutdownQuietly();
}

std::string CHttpConnection::TlsHandshakeProblem() const
{
    if (m_pTls == nullptr || m_pTls->IsHandshakeDone())
        return std::string();
    if (!m_pTls->FailureText().empty())
        return m_pTls->FailureText();
    return "TLS handshake timed out";
}

// Asks for no events during a wait, because a writable socket would make poll return at once, over
// and over, until the wait ends.
short CHttpConnection::WaitEvents() const
{
    // A shaped reply waiting for its time is woken by the clock alone.
    if (m_bReplying && Clock::now() < m_tpNext)
        return 0;
    return m_pStream->WaitEvents();
}

CHttpConnection::Clock::time_point CHttpConnection::WakeAt() const
{
    return m_bReplying && m_tpNext > Clock::now() ? std::min(m_tpNext, m_tpDeadline) : m_tpDeadline;
}

void CHttpConnection::StartShapedReply(FrameFaultAction action, std::chrono::milliseconds sendTimeout)
{
    m_tpNext = Clock::now() + action.durWait;
    m_nPieceBytes = action.nPieceBytes;
    m_durPause = action.durPiecePause;
    m_durSendTimeout = sendTimeout;
    m_eEnd = action.eEnd;
    // With a wait of 500 ms and a sendTimeout of 2000 ms the deadline falls 2500 ms from now, so
    // the wait does not use up the sending time.
    StartReply(std::move(action.strBytes), m_tpNext + sendTimeout);
}

CHttpConnection::EStep CHttpConnection::Receive()
{
    char chunk[kHttpReadChunkBytes];
    // Reads until the stream runs dry, since a TLS stream can hold decrypted bytes that poll on
    // the socket does not announce.
    for (;;) {
        const long count = m_pStream->Read(chunk, sizeof chunk);
        if (count == kStreamWouldBlock)
            return EStep::Pending;
        if (count <= 0) // closed by the peer, or failed: what came is the request
            return m_reader.HasHeader() ? EStep::Request : EStep::Failed;
        m_tpLastActivity = Clock::now();
        switch (m_reader.Add(chunk, static_cast<size_t>(count))) {
        case CHttpMessageReader::EState::Complete:
            return EStep::Request;
        case CHttpMessageReader::EState::TooLong:
            return EStep::Failed;
        case CHttpMessageReader::EState::NeedMore:
            break;
        }
    }
}

bool CHttpConnection::TakeRequest(std::string& header, std::string& body) const
{
    return m_reader.Take(header, body);
}

void CHttpConnection::StartReply(std::string reply, Clock::time_point sendDeadline)
{
    m_strReply = std::move(reply);
    m_nSent = 0;
    m_bReplying = true;
    m_tpDeadline = sendDeadline;
}

CHttpConnection::EStep CHttpConnection::Send()
{
    while (m_nSent < m_strReply.size()) {
        if (Clock::now() < m_tpNext)
            return EStep::Pending;
        size_t length = m_strReply.size() - m_nSent;
        // Stops at the piece boundary even after a short write: with pieces of 10 and 14 bytes
        // sent, at most 6 go out next.
        if (m_nPieceBytes > 0)
            length = std::min(length, m_nPieceBytes - m_nSent % m_nPieceBytes);
        const long count = m_pStream->Write(m_strReply.data() + m_nSent, length);
        if (count == kStreamWouldBlock)
            return EStep::Pending;
        if (count <= 0)
            return EStep::Failed;
        m_nSent += static_cast<size_t>(count);
        m_tpLastActivity = Clock::now();
        if (m_nPieceBytes > 0 && m_nSent % m_nPieceBytes == 0 && m_nSent < m_strReply.size()) {
            // A whole piece is out: the next after the pause, with a fresh time to send it.
            m_tpNext = m_tpLastActivity + m_durPause;
            // The later time wins, so a short pause does not pull in a deadline already granted.
            m_tpDeadline = std::max(m_tpDeadline, m_tpNext + m_durSendTimeout);
        }
    }
    return EStep::Sent;
}
