/*
 * Serves scripted HTTP answers from one thread that accepts a connection, reads its request,
 * records it, runs the script and sends what it returns. The script runs on that serving thread,
 * so while it waits in Hold no other connection is served. Tests read the recorded requests under
 * one mutex, and a second mutex guards the release flag that Hold waits for.
 */
#include "support/scripted_http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include "http/http_read.h"
#include "net/tcp_client.h"

namespace {

// Bound of reading one request and sending one answer.
constexpr int kScriptedIoMs = 5000;
// How often the accept loop looks at its stop flag.
constexpr int kAcceptRoundMs = 50;

} // namespace

CScriptedHttpServer::CScriptedHttpServer(HttpScriptFn script) : m_fnScript(std::move(script))
{
    // Started in the constructor's body, when the listener, the mutexes and the flags that Serve
    // uses are all initialised.
    m_hThread = std::thread([this] { Serve(); });
}

CScriptedHttpServer::~CScriptedHttpServer()
{
    // The flag is set before Release, so a script woken from Hold returns to a loop that sees the
    // stop; without the wake-up, join would wait for Hold to time out.
    m_bStop.store(true);
    Release();
    m_hThread.join();
}

std::string CScriptedHttpServer::Url(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(Port()) + target;
}

std::vector<ScriptedRequest> CScriptedHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(m_mtxRequests);
    return m_vecRequests;
}

int CScriptedHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> guard(m_mtxRequests);
    return static_cast<int>(m_vecRequests.size());
}

void CScriptedHttpServer::Release()
{
    std::lock_guard<std::mutex> guard(m_mtxHold);
    // Never set back, so one Release also lets every later Hold return at once.
    m_bReleased = true;
    m_cvHold.notify_all();
}

void CScriptedHttpServer::Hold(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtxHold);
    m_cvHold.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return m_bReleased || m_bStop.load(); });
}

std::string CScriptedHttpServer::Answer(int status, const std::string& body, const std::string& headers)
{
    // The headers may come with or without a final line end; one is added only when missing, as a
    // doubled one would end the header block early.
    return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + headers +
           (headers.empty() || headers.back() == '\n' ? "" : "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// chunkBytes must be above 0, or the loop would not advance. A body of 10 bytes with chunkBytes 4
// goes out as chunks of 4, 4 and 2, then the zero chunk that ends it. Each size line carries an
// extension and the end a trailer, so a client's parser has to cope with both.
std::string CScriptedHttpServer::ChunkedAnswer(int status, const std::string& body, size_t chunkBytes)
{
    std::string answer = "HTTP/1.1 " + std::to_string(status) +
                         " Scripted\r\nContent-Type: application/json\r\n"
                         "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunkBytes) {
        const size_t length = std::min(chunkBytes, body.size() - at);
        // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
        std::snprintf(size, sizeof size, "%zx;ext=1\r\n", length);
        answer += size + body.substr(at, length) + "\r\n";
    }
    return answer + "0\r\nX-Trailer: t\r\n\r\n";
}

void CScriptedHttpServer::Serve()
{
    while (!m_bStop.load()) {
        pollfd entry{m_hListener.Get(), POLLIN, 0};
        // The time-out bounds how long a stop goes unnoticed while no client connects.
        if (::poll(&entry, 1, kAcceptRoundMs) <= 0)
            continue;
        CSocketHandle client(::accept(m_hListener.Get(), nullptr, nullptr));
        if (!client.IsValid())
            continue;
        ScriptedRequest request;
        if (!ReadHttpMessage(client.Get(), kScriptedIoMs, false, [this] { return m_bStop.load(); },
                             request.strHeader, request.strBody))
            continue;
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is "GET" and the target
        // is the 2 characters from 4, "/a".
        const size_t space = request.strHeader.find(' ');
        request.strMethod = request.strHeader.substr(0, space);
        if (space != std::string::npos)
            request.strTarget =
                request.strHeader.substr(space + 1, request.strHeader.find(' ', space + 1) - space - 1);
        {
            // Recorded before the script runs, so a test can see a request whose answer is still
            // held. The lock ends with this block, leaving Requests() usable while the script
            // waits.
            std::lock_guard<std::mutex> guard(m_mtxRequests);
            request.nIndex = static_cast<int>(m_vecRequests.size());
            m_vecRequests.push_back(request);
        }
        const std::string answer = m_fnScript(request);
        TcpSendAll(client.Get(), answer.data(), static_cast<int>(answer.size()), kScriptedIoMs);
    }
}
