#include "http/http_connection.h"

#include <utility>

#include "net/byte_stream.h"

CHttpConnection::CHttpConnection(int hSocket, std::string peerAddress, Clock::time_point readDeadline)
    : m_socket(hSocket), m_pStream(std::make_unique<CPlainStream>(hSocket)),
      m_strPeer(std::move(peerAddress)), m_tDeadline(readDeadline)
{
}

CHttpConnection::~CHttpConnection() = default;

short CHttpConnection::WaitEvents() const
{
    return m_pStream->WaitEvents();
}

CHttpConnection::EStep CHttpConnection::Receive()
{
    char chunk[kHttpReadChunkBytes];
    for (;;) {
        const long count = m_pStream->Read(chunk, sizeof chunk);
        if (count == kStreamWouldBlock)
            return EStep::Pending;
        if (count <= 0) // closed by the peer, or failed: what came is the request
            return m_reader.HasHeader() ? EStep::Request : EStep::Failed;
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
    m_tDeadline = sendDeadline;
}

CHttpConnection::EStep CHttpConnection::Send()
{
    while (m_nSent < m_strReply.size()) {
        const long count = m_pStream->Write(m_strReply.data() + m_nSent, m_strReply.size() - m_nSent);
        if (count == kStreamWouldBlock)
            return EStep::Pending;
        if (count <= 0)
            return EStep::Failed;
        m_nSent += static_cast<size_t>(count);
    }
    return EStep::Sent;
}
