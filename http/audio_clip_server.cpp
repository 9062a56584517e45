// The audio-clip server: the thread's loop step and the answer to one request.

#include <cctype>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "config/encoding.h"
#include "config/format.h"
#include "http/audio_clip_documents.h"
#include "http/audio_request_body.h"
#include "http/http_message.h"
#include "http/http_server.h"
#include "http/text_case.h"
#include "net/byte_stream.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

namespace {

// Pause after a failed accept, so a persistent error does not spin the thread.
constexpr int kAcceptFailurePauseMs = 100;

// Splits the request line into method and target (runs of blanks are one separator).
void SplitRequestLine(const std::string& header, std::string& method, std::string& target)
{
    const size_t lineEnd = header.find("\r\n");
    const std::string line = lineEnd == std::string::npos ? header : header.substr(0, lineEnd);
    std::string tokens[2];
    size_t position = 0;
    for (std::string& token : tokens) {
        const size_t start = line.find_first_not_of(' ', position);
        if (start == std::string::npos)
            break;
        const size_t end = line.find(' ', start);
        token = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        position = end == std::string::npos ? line.size() : end;
    }
    method = tokens[0];
    target = tokens[1];
}

} // namespace

bool CBrannic_HttpServer::OnThreadRun()
{
    if (IsStopRequested())
        return false;
    if (m_hSocket == -1) {
        m_hSocket = TcpListen(m_nPort, false);
        if (m_hSocket == -1) {
            Log(FormatString("HTTP Server listen(%d) failed..", static_cast<int>(m_nPort)));
            return false;
        }
        Log(FormatString("HTTP Server listen(%d)", static_cast<int>(m_nPort)));
        // Published after the line, so whoever sees the port also finds the line logged.
        m_nListenPort.store(LocalPortOf(m_hSocket));
    }

    // Waiting on the socket rather than sleeping lets a connection that arrives during the
    // pause be served at once.
    if (PollOne(m_hSocket, POLLIN, kAcceptWaitMs) <= 0)
        return true;
    CSocketHandle client(::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client.IsValid()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptFailurePauseMs));
        return true;
    }
    // The accepted socket stays non-blocking: reading waits with poll, and the send time-out
    // only holds on a socket that never blocks.
    if (!m_pServerTls) {
        ServeHttpRequest(client.Get(), PeerAddressOf(client.Get()));
        return true;
    }
    const std::string clientAddress = PeerAddressOf(client.Get());
    std::unique_ptr<CTlsStream> stream = CTlsStream::CreateServer(*m_pServerTls, client.Get());
    if (!stream) {
        Log(FormatString("[%s] %s..", clientAddress.c_str(),
                         TakeOpenSslError("no TLS connection could be made").c_str()));
        return true;
    }
    // The read time-out bounds handshake and request together, so a client that stalls the
    // handshake (or speaks plain HTTP) is dropped as soon as a silent plain one.
    const auto start = std::chrono::steady_clock::now();
    if (!stream->HandshakeWithin(kServerReadTimeoutMs)) {
        Log(FormatString("[%s] %s..", clientAddress.c_str(), stream->FailureText().c_str()));
        return true;
    }
    const auto spentMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start).count();
    const int leftMs = kServerReadTimeoutMs - static_cast<int>(spentMs);
    ServeHttpRequest(*stream, clientAddress, leftMs > 0 ? leftMs : 1);
    stream->ShutdownQuietly();
    return true;
}

bool CBrannic_HttpServer::UseServerTls(const std::string& certFile, const std::string& keyFile,
                                       std::string& error)
{
    m_pServerTls = CTlsContext::CreateServer(certFile, keyFile, error);
    return m_pServerTls != nullptr;
}

void CBrannic_HttpServer::ServeHttpRequest(int hSocket, const std::string& clientAddress)
{
    CPlainStream stream(hSocket);
    ServeHttpRequest(stream, clientAddress, kServerReadTimeoutMs);
}

void CBrannic_HttpServer::ServeHttpRequest(CByteStream& stream, const std::string& clientAddress,
                                           int readTimeoutMs)
{
    const char* client = clientAddress.c_str();
    std::string header;
    std::string body;
    if (!ReadHttpMessage(stream, readTimeoutMs, false, header, body)) {
        Log(FormatString("[%s] receiving a request failed..", client));
        return;
    }
    std::string method;
    std::string target;
    SplitRequestLine(header, method, target);
    const std::string path = target.substr(0, target.find('?'));

    int code = 0;
    std::vector<AudioClipEntry> clips;
    {
        CLockGuard guard(m_lock);
        code = m_nResponseCode;
        clips = m_audioClips;
    }

    std::string answer;
    bool answered = false;
    if (EqualsNoCase(path, "/audioclip/list.cgi")) {
        if (code == 200) {
            answer = BuildAudioClipListXml(clips);
            answered = true;
        }
        Log(FormatString("[%s] %s %s -> %d (HTTP API list, %d clips)", client, method.c_str(),
                         target.c_str(), code, static_cast<int>(clips.size())));
    } else if (EqualsNoCase(path, "/audioclip/play.cgi")) {
        const std::string text = Utf8ToAnsi(body);
        AudioRequestFields fields;
        ReadAudioRequestFields(text, true, fields);
        const std::string name = FindAudioClipName(LeadingInt(fields.strClipNo));
        Log(FormatString("[%s] %s %s -> %d (HTTP API play) DeviceID=%s TerminalKey=%s ClipNo=%s [%s]",
                         client, method.c_str(), target.c_str(), code, fields.strDeviceId.c_str(),
                         fields.strTerminalKey.c_str(), fields.strClipNo.c_str(), name.c_str()));
        if (fields.strClipNo.empty())
            Log(FormatString("[%s] body: %s", client, FlattenForLog(text).c_str()));
    } else if (EqualsNoCase(path, "/audioclip/stop.cgi")) {
        const std::string text = Utf8ToAnsi(body);
        AudioRequestFields fields;
        ReadAudioRequestFields(text, false, fields);
        Log(FormatString("[%s] %s %s -> %d (HTTP API stop) DeviceID=%s TerminalKey=%s", client,
                         method.c_str(), target.c_str(), code, fields.strDeviceId.c_str(),
                         fields.strTerminalKey.c_str()));
        if (fields.strDeviceId.empty() && fields.strTerminalKey.empty())
            Log(FormatString("[%s] body: %s", client, FlattenForLog(text).c_str()));
    } else {
        Log(FormatString("[%s] %s %s -> %d (URL)", client, method.c_str(), target.c_str(), code));
        if (!body.empty())
            Log(FormatString("[%s] body: %s", client, FlattenForLog(Utf8ToAnsi(body)).c_str()));
    }
    if (!answered)
        answer = BuildResultXml(code);

    const std::string utf8 = AnsiToUtf8(answer);
    std::string reply = FormatString("HTTP/1.1 %d %s\r\nContent-Type: text/xml; charset=utf-8\r\n"
                                     "Content-Length: %d\r\nConnection: close\r\n\r\n",
                                     code, HttpReasonText(code).c_str(), static_cast<int>(utf8.size()));
    reply += utf8;
    if (stream.SendAll(reply.data(), static_cast<int>(reply.size()), kServerSendTimeoutMs) <= 0)
        Log(FormatString("[%s] sending a response failed..", client));
}
