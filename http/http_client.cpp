// The client side of one HTTP exchange: POST an XML body, read the reply until the peer closes;
// plain or inside TLS.

#include <cerrno>

#include "config/format.h"
#include "emulators/client_exchange.h"
#include "http/http_message.h"
#include "http/http_read.h"
#include "http/http_server.h"
#include "net/byte_stream.h"
#include "net/elapsed_time.h"
#include "net/send_hook.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

void CBrannic_HttpServer::SetEventTls(bool tls, const TlsClientConfig& config)
{
    m_bEventTls = tls;
    m_eventTlsConfig = config;
    m_pEventTlsContext.reset();
}

const CTlsContext* CBrannic_HttpServer::EventTlsContext()
{
    if (!m_pEventTlsContext) {
        std::string error;
        m_pEventTlsContext = CTlsContext::CreateClient(m_eventTlsConfig, error);
        if (!m_pEventTlsContext)
            Log("TLS setup failed: " + error + "..");
    }
    return m_pEventTlsContext.get();
}

bool CBrannic_HttpServer::HttpPostXml(const std::string& host, uint16_t port,
                                      const std::string& target, const std::string& authorization,
                                      const std::string& body, std::string& replyHeader,
                                      std::string& replyBody)
{
    replyHeader.clear();
    replyBody.clear();
    m_eLastTlsFailure = ETlsFailure::None;
    // A line break in a header value would let a setting or a challenge add headers of its own.
    if (HasLineBreak(host) || HasLineBreak(target) || HasLineBreak(authorization)) {
        NoteFailure(EAlarmFailure::Other);
        Log("Refusing to send a request: the host, target or authorization holds a line break..");
        return false;
    }

    std::string request = FormatString("POST %s HTTP/1.1\r\nHost: %s:%u\r\n"
                                       "Content-Type: text/xml; charset=utf-8\r\n"
                                       "Content-Length: %d\r\n",
                                       target.c_str(), host.c_str(), static_cast<unsigned>(port),
                                       static_cast<int>(body.size()));
    if (!authorization.empty())
        request += "Authorization: " + authorization + "\r\n";
    request += "Connection: close\r\n\r\n";
    request += body;

    const CTlsContext* pTlsContext = nullptr;
    if (m_bEventTls) {
        pTlsContext = EventTlsContext();
        if (pTlsContext == nullptr) {
            m_eLastTlsFailure = ETlsFailure::HandshakeFailed;
            NoteFailure(EAlarmFailure::TlsFailed, "TLS setup failed");
            return false;
        }
    }

    int connectError = 0;
    CSocketHandle socket(TcpConnect(host, port, GetSourceAddress(), &connectError));
    if (!socket.IsValid()) {
        NoteConnectFailure(*this, connectError);
        Log(FormatString("Connecting to [%s:%d] failed..", host.c_str(), static_cast<int>(port)));
        return false;
    }
    // The socket stays non-blocking so that the send time-out holds even when the peer stops
    // taking data; the read waits with poll either way.
    std::unique_ptr<CTlsStream> tls;
    if (pTlsContext != nullptr) {
        if (pTlsContext->IsInsecure())
            Log(FormatString("TLS with [%s:%d]: the certificate is not verified (insecure)..",
                             host.c_str(), static_cast<int>(port)));
        tls = CTlsStream::CreateClient(*pTlsContext, socket.Get(), host);
        if (!tls) {
            const std::string reason = TakeOpenSslError("no TLS connection could be made");
            m_eLastTlsFailure = ETlsFailure::HandshakeFailed;
            NoteFailure(EAlarmFailure::TlsFailed, reason);
            Log(FormatString("TLS with [%s:%d]: %s..", host.c_str(), static_cast<int>(port),
                             reason.c_str()));
            return false;
        }
        // The read time-out of the exchange bounds the handshake as well.
        if (!tls->HandshakeWithin(kHttpClientReadTimeoutMs)) {
            m_eLastTlsFailure = tls->Failure();
            NoteFailure(EAlarmFailure::TlsFailed, tls->FailureText());
            Log(FormatString("TLS with [%s:%d]: %s..", host.c_str(), static_cast<int>(port),
                             tls->FailureText().c_str()));
            return false;
        }
    }
    errno = 0;
    const ESendRole role = authorization.empty() ? ESendRole::HttpFirst : ESendRole::HttpRetry;
    const int sent = tls ? StreamSendMessage(*tls, socket.Get(), request, role, kHttpClientSendTimeoutMs)
                         : TcpSendMessage(socket.Get(), request, role, kHttpClientSendTimeoutMs);
    if (sent <= 0) {
        NoteFailure(EAlarmFailure::SendFailed,
                    sent < 0 && errno != 0 ? SystemErrorText(errno) : std::string());
        Log("Sending an event request failed..");
        return false;
    }
    const SteadyClock::time_point readStart = SteadyClock::now();
    SteadyClock::time_point firstByte = readStart;
    // Runs on the caller's thread, so no stop request of this object's thread applies.
    const bool read =
        tls ? ReadHttpMessage(*tls, kHttpClientReadTimeoutMs, true, nullptr, replyHeader, replyBody,
                              &firstByte)
            : ReadHttpMessage(socket.Get(), kHttpClientReadTimeoutMs, true, nullptr, replyHeader,
                              replyBody, &firstByte);
    tls.reset();
    socket.Close();
    if (read)
        NoteAnswerLatency(firstByte - readStart);
    if (!read) {
        // A read that used up its whole time is a time-out; one that ended sooner met a closed
        // connection (or an oversized reply) without a whole header block.
        const bool timedOut = ElapsedMs(readStart) >= kHttpClientReadTimeoutMs;
        NoteFailure(timedOut ? EAlarmFailure::Timeout : EAlarmFailure::AnswerMissing);
        Log("No response..");
        return false;
    }
    return true;
}
