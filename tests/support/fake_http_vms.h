#pragma once
// A loopback HTTP peer for tests of the HTTP bell: it accepts connections on 127.0.0.1 (port
// chosen by the system), records each request byte for byte and answers them in turn from a
// script. Its thread is stopped and joined by Stop() or the destructor.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CByteStream;
class CTlsContext;

// What the peer does with one request.
struct FakeHttpAnswer {
    std::string strBytes;    // sent as they are after the request has been read
    bool bHoldOpen = false;  // keep the connection open (until the client closes or Stop)
    bool bSkipRead = false;  // answer at once, without waiting for the request
    int nDelayMs = 0;        // pause between reading the request and answering

    // A full reply: status line, the given extra header lines (each ending in CR LF),
    // Content-Length, Connection: close, then the body.
    static FakeHttpAnswer Reply(int status, const std::string& reason, const std::string& body,
                                const std::string& extraHeaders = std::string());
    // Closes the connection without sending a byte.
    static FakeHttpAnswer CloseAtOnce();
    // Sends nothing and keeps the connection open.
    static FakeHttpAnswer Silent();
};

class CFakeHttpVms {
public:
    CFakeHttpVms() = default;
    ~CFakeHttpVms() { Stop(); }
    CFakeHttpVms(const CFakeHttpVms&) = delete;
    CFakeHttpVms& operator=(const CFakeHttpVms&) = delete;

    // Listens and starts serving the script; connections beyond it are closed unanswered.
    // False when the socket could not be opened.
    bool Start(std::vector<FakeHttpAnswer> script);
    // The same over TLS with the server context: a connection whose handshake fails is counted
    // in HandshakeFailures() and takes no answer from the script.
    bool StartTls(std::shared_ptr<CTlsContext> context, std::vector<FakeHttpAnswer> script);
    void Stop();

    uint16_t Port() const { return m_nPort; }
    // The requests read so far, each as received (header block and body).
    std::vector<std::string> Requests() const;
    // The number of connections accepted so far.
    int Connections() const { return m_nConnections.load(); }
    // Over TLS: handshakes that failed, and the name (SNI) the last client asked for.
    int HandshakeFailures() const { return m_nHandshakeFailures.load(); }
    std::string LastServerName() const;

private:
    void Run();
    void Serve(CByteStream& stream, const FakeHttpAnswer& answer);
    std::string ReadRequest(CByteStream& stream);
    void SendAll(CByteStream& stream, const std::string& bytes);
    void WaitForClose(CByteStream& stream);

    std::vector<FakeHttpAnswer> m_vecScript;
    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::thread m_hThread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    std::atomic<int> m_nHandshakeFailures{0};
    std::shared_ptr<CTlsContext> m_pTls;
    mutable std::mutex m_mtxRequests; // guards m_vecRequests and m_strServerName
    std::vector<std::string> m_vecRequests;
    std::string m_strServerName;
};

// Sends the raw request to 127.0.0.1:port and reads until the peer closes or timeoutMs passes.
// Returns what arrived (empty when the connection failed).
std::string RawHttpExchange(uint16_t port, const std::string& request, int timeoutMs = 5000);
