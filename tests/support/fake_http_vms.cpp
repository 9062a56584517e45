/*
 * Plays a scripted HTTP server on one thread, taking connections one after another. Run accepts a
 * connection, does the TLS handshake if a context is set, and passes the next script entry to
 * Serve, which reads, records, waits and answers. Waits on sockets are cut into short rounds so
 * that the stop flag is noticed. Requests and the server name are shared with the test thread
 * under a mutex.
 */
#include "support/fake_http_vms.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/text_case.h"
#include "net/byte_stream.h"
#include "net/socket_util.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"
#include "support/loopback_listener.h"

namespace {

constexpr int kPollRoundMs = 20;
constexpr int kRequestReadTimeoutMs = 3000;
constexpr int kHandshakeTimeoutMs = 3000;

int ContentLengthIn(const std::string& header)
{
    // The leading CR LF ties the match to the start of a header line. The offset 17 is the length
    // of the searched text, 2 + 15, and atoi skips the blank after the colon.
    const size_t at = ToLowerAscii(header).find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::atoi(header.c_str() + at + 17);
}

} // namespace

FakeHttpAnswer FakeHttpAnswer::Reply(int status, const std::string& reason, const std::string& body,
                                     const std::string& extraHeaders)
{
    FakeHttpAnswer answer;
    answer.strBytes = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extraHeaders +
                      "Content-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    return answer;
}

FakeHttpAnswer FakeHttpAnswer::CloseAtOnce()
{
    // With empty strBytes and no flags, Serve still reads the request, sends nothing and returns,
    // after which the connection is closed.
    return FakeHttpAnswer();
}

FakeHttpAnswer FakeHttpAnswer::Silent()
{
    FakeHttpAnswer answer;
    answer.bHoldOpen = true;
    return answer;
}

bool CFakeHttpVms::Start(std::vector<FakeHttpAnswer> script)
{
    m_vecScript = std::move(script);
    m_hListen = OpenTestListener(kTestListenBacklog);
    if (m_hListen < 0)
        return false;
    m_nPort = LocalPortOf(m_hListen);
    m_bStop = false;
    m_hThread = std::thread(&CFakeHttpVms::Run, this);
    return true;
}

void CFakeHttpVms::Stop()
{
    // The flag comes first so that Run leaves its loop; the listener is closed after the join
    // because Run still polls it until then.
    m_bStop = true;
    if (m_hThread.joinable())
        m_hThread.join();
    CloseSocket(m_hListen);
}

std::vector<std::string> CFakeHttpVms::Requests() const
{
    std::lock_guard<std::mutex> guard(m_mtxRequests);
    return m_vecRequests;
}

bool CFakeHttpVms::StartTls(std::shared_ptr<CTlsContext> context, std::vector<FakeHttpAnswer> script)
{
    // Set before Start, since the thread created there reads m_pTls without a lock.
    m_pTls = std::move(context);
    return Start(std::move(script));
}

std::string CFakeHttpVms::LastServerName() const
{
    std::lock_guard<std::mutex> guard(m_mtxRequests);
    return m_strServerName;
}

void CFakeHttpVms::Run()
{
    // Local to the thread, so each Start begins at the first script entry.
    size_t next = 0;
    while (!m_bStop) {
        if (PollOne(m_hListen, POLLIN, kPollRoundMs) <= 0)
            continue;
        CSocketHandle client(::accept4(m_hListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client.IsValid())
            continue;
        // Counted before the handshake and the script check, so failed and unanswered connections
        // are included.
        ++m_nConnections;
        if (!m_pTls) {
            if (next >= m_vecScript.size())
                continue; // closed unanswered
            CPlainStream stream(client.Get());
            Serve(stream, m_vecScript[next++]);
            continue;
        }
        std::unique_ptr<CTlsStream> stream = CTlsStream::CreateServer(*m_pTls, client.Get());
        if (!stream || !stream->HandshakeWithin(kHandshakeTimeoutMs)) {
            ++m_nHandshakeFailures;
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_mtxRequests);
            // The lock is confined to this block because Serve takes the same non-recursive mutex;
            // holding it on would deadlock.
            m_strServerName = stream->ServerName();
        }
        if (next >= m_vecScript.size())
            continue;
        Serve(*stream, m_vecScript[next++]);
        stream->ShutdownQuietly();
    }
}

void CFakeHttpVms::Serve(CByteStream& stream, const FakeHttpAnswer& answer)
{
    if (!answer.bSkipRead) {
        std::string request = ReadRequest(stream);
        std::lock_guard<std::mutex> guard(m_mtxRequests);
        // Recorded before the answer goes out, so a client that has its reply can already find its
        // request in Requests().
        m_vecRequests.push_back(std::move(request));
    }
    if (answer.nDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.nDelayMs));
    SendAll(stream, answer.strBytes);
    if (answer.bHoldOpen)
        WaitForClose(stream);
}

std::string CFakeHttpVms::ReadRequest(CByteStream& stream)
{
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kRequestReadTimeoutMs);
    while (!m_bStop && std::chrono::steady_clock::now() < deadline) {
        const size_t headerEnd = request.find("\r\n\r\n");
        // The request is whole once the body has arrived too: with headerEnd at 40 and
        // Content-Length 5, 40 + 4 + 5 = 49 bytes are needed. Without that header the blank line
        // is enough.
        if (headerEnd != std::string::npos &&
            request.size() >= headerEnd + 4 + static_cast<size_t>(ContentLengthIn(request.substr(0, headerEnd))))
            break;
        char chunk[4096];
        const int count = StreamReceiveSome(stream, chunk, sizeof chunk, kPollRoundMs);
        // A negative count ends reading and 0 just starts another round. On a time-out or early
        // close the partial request is returned and recorded as it is.
        if (count < 0)
            break;
        request.append(chunk, static_cast<size_t>(count));
    }
    return request;
}

void CFakeHttpVms::SendAll(CByteStream& stream, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size() && !m_bStop) {
        // A round may send only part of the bytes, so the next one goes on from sent, and a slow
        // client can't keep Stop waiting.
        const int count = StreamSendAll(stream, bytes.data() + sent, static_cast<int>(bytes.size() - sent),
                                         kPollRoundMs);
        if (count < 0)
            return; // the client has gone
        sent += static_cast<size_t>(count);
    }
}

void CFakeHttpVms::WaitForClose(CByteStream& stream)
{
    while (!m_bStop) {
        char chunk[4096];
        // Bytes that still arrive are thrown away; a negative result ends the hold.
        if (StreamReceiveSome(stream, chunk, sizeof chunk, kPollRoundMs) < 0)
            return;
    }
}

std::string RawHttpExchange(uint16_t port, const std::string& request, int timeoutMs)
{
    CSocketHandle socket = ConnectTestLoopback(port);
    if (!socket.IsValid())
        return std::string();
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as an error instead of a SIGPIPE that would end
        // the test program.
        const ssize_t count = ::send(socket.Get(), request.data() + sent, request.size() - sent,
                                     MSG_NOSIGNAL);
        if (count <= 0)
            break; // the server may refuse the rest; read what it says anyway
        sent += static_cast<size_t>(count);
    }
    std::string reply;
    // The time limit covers the reading only; it starts after the request was sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PollOne(socket.Get(), POLLIN, kPollRoundMs) <= 0)
            continue;
        char chunk[4096];
        const ssize_t count = ::recv(socket.Get(), chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        reply.append(chunk, static_cast<size_t>(count));
    }
    return reply;
}
