#pragma once
// A loopback HTTP server for client tests: it answers each request with the bytes a script
// returns, so a test decides status lines, chunked bodies, redirects, challenges and delays.
// One connection at a time, closed after its answer. Binds 127.0.0.1 port 0; the destructor
// stops and joins its thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

struct ScriptedRequest {
    std::string strHeader;  // request line and headers
    std::string strBody;
    std::string strMethod;
    std::string strTarget;
    int nIndex = 0;         // 0 for the first request the server took
};

// The raw answer bytes for a request (status line, headers, blank line, body).
using HttpScriptFn = std::function<std::string(const ScriptedRequest&)>;

class CScriptedHttpServer {
public:
    explicit CScriptedHttpServer(HttpScriptFn script);
    ~CScriptedHttpServer();
    CScriptedHttpServer(const CScriptedHttpServer&) = delete;
    CScriptedHttpServer& operator=(const CScriptedHttpServer&) = delete;

    uint16_t Port() const { return m_hListener.Port(); }
    std::string Url(const std::string& target = "/") const;
    // Every request taken so far, in order. Any thread.
    std::vector<ScriptedRequest> Requests() const;
    int RequestCount() const;

    // Lets an answer that waits in Hold() go on. Any thread.
    void Release();
    // For scripts: blocks until Release() or the server stops, at most timeoutMs.
    void Hold(int timeoutMs);

    // A whole answer with a Content-Length: Answer(200, "{...}", "Content-Type: application/json").
    static std::string Answer(int status, const std::string& body, const std::string& headers = "");
    // The same body in chunks of chunkBytes with chunked transfer coding.
    static std::string ChunkedAnswer(int status, const std::string& body, size_t chunkBytes);

private:
    void Serve();

    CLoopbackListener m_hListener;
    HttpScriptFn m_fnScript;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mtxRequests;       // guards m_vecRequests
    std::vector<ScriptedRequest> m_vecRequests;
    std::mutex m_mtxHold;                   // the lock of m_cvHold and m_bReleased
    std::condition_variable m_cvHold;
    bool m_bReleased = false;
    std::thread m_hThread;
};
