// The client side of one HTTP exchange: POST an XML body, read the reply until the peer closes.

#include <cerrno>
#include <chrono>

#include "config/format.h"
#include "emulators/client_exchange.h"
#include "http/http_message.h"
#include "http/http_read.h"
#include "http/http_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

bool CBrannic_HttpServer::HttpPostXml(const std::string& host, uint16_t port,
                                      const std::string& target, const std::string& authorization,
                                      const std::string& body, std::string& replyHeader,
                                      std::string& replyBody)
{
    replyHeader.clear();
    replyBody.clear();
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

    int connectError = 0;
    CSocketHandle socket(TcpConnect(host, port, GetSourceAddress(), &connectError));
    if (!socket.IsValid()) {
        NoteConnectFailure(*this, connectError);
        Log(FormatString("Connecting to [%s:%d] failed..", host.c_str(), static_cast<int>(port)));
        return false;
    }
    // The socket stays non-blocking so that the send time-out holds even when the peer stops
    // taking data; the read waits with poll either way.
    errno = 0;
    const int sent = TcpSendAll(socket.Get(), request.data(), static_cast<int>(request.size()),
                                kClientSendTimeoutMs);
    if (sent <= 0) {
        NoteFailure(EAlarmFailure::SendFailed,
                    sent < 0 && errno != 0 ? SystemErrorText(errno) : std::string());
        Log("Sending an event request failed..");
        return false;
    }
    const auto readStart = std::chrono::steady_clock::now();
    // Runs on the caller's thread, so no stop request of this object's thread applies.
    const bool read = ReadHttpMessage(socket.Get(), kClientReadTimeoutMs, true, nullptr, replyHeader, replyBody);
    socket.Close();
    if (!read) {
        // A read that used up its whole time is a time-out; one that ended sooner met a closed
        // connection (or an oversized reply) without a whole header block.
        const bool timedOut = std::chrono::steady_clock::now() - readStart >=
                              std::chrono::milliseconds(kClientReadTimeoutMs);
        NoteFailure(timedOut ? EAlarmFailure::Timeout : EAlarmFailure::AnswerMissing);
        Log("No response..");
        return false;
    }
    return true;
}
