#pragma once
// A loopback stand-in for a VMS: accepts TCP connections on 127.0.0.1, records every byte each
// connection sends and answers as told; plain or, from StartTls, inside TLS, where it records
// each TLS record's plaintext as it is decrypted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the fake answers each connection.
struct FakeVmsAnswers {
    // The n-th chunk of bytes received on a connection is answered with vecReplies[n]; chunks past
    // the end get no answer. Empty: never answer.
    std::vector<std::string> vecReplies;
    // Close the connection right after the last reply was sent.
    bool bCloseAfterReplies = false;
    // Not empty: replies answer whole messages, each ending with this text, instead of chunks
    // (a message sent in pieces is answered once, after its last piece).
    // (Braced, so a table that gives only the first two fields leaves it empty without a warning.)
    std::string strWholeMessageEnd{};
};

class CTlsContext;
typedef struct ssl_st SSL;

// One connection the serving thread has open.
struct FakeVmsOpen {
    int hSocket;
    size_t nIndex;         // into the connections
    size_t nRepliesSent = 0;
    SSL* pSsl = nullptr;   // over TLS, owned
};

// One read of a connection: the bytes and when they arrived. Over TLS: one record's plaintext.
struct FakeVmsChunk {
    std::string strBytes;
    std::chrono::steady_clock::time_point tpWhen;
};

// What one connection did.
struct FakeVmsConnection {
    std::string strPeer;          // the client's address as dotted text (the bell's source)
    std::vector<FakeVmsChunk> vecChunks;
    bool bClosedByClient = false; // the client closed (end of stream or reset)
    bool bReset = false;          // the client's close came as a reset (ECONNRESET)
    bool bCloseNotify = false;    // over TLS: the client sent its close alert before closing
    std::chrono::steady_clock::time_point tpClosed{}; // when the fake saw the client's close
    bool bClosedByFake = false;   // the fake closed after its last reply

    // Every byte received, in order.
    std::string Received() const;
};

// Serves connections on its own thread from Start until Stop (or destruction), which joins it.
class CFakeVms {
public:
    CFakeVms() = default;
    ~CFakeVms();
    CFakeVms(const CFakeVms&) = delete;
    CFakeVms& operator=(const CFakeVms&) = delete;

    // Binds 127.0.0.1 on a port the system picks and starts serving. False when binding failed.
    bool Start(const FakeVmsAnswers& answers);
    // The same inside TLS with the server context: each connection's handshake runs on accept
    // (bounded); a failed one is recorded as a connection closed by the client with no bytes.
    bool StartTls(std::shared_ptr<CTlsContext> context, const FakeVmsAnswers& answers);
    // Stops the thread and closes every socket. Safe to call twice.
    void Stop();

    uint16_t Port() const { return m_nPort; }

    // A copy of what every connection did so far, in accept order.
    std::vector<FakeVmsConnection> Connections() const;
    int ConnectionCount() const;

    // Waits (bounded) until count connections have been accepted and all of them are closed,
    // by either side. True when that happened in time.
    bool WaitForClosed(int count, int timeoutMs = 5000) const;

private:
    bool Begin(const FakeVmsAnswers& answers, std::shared_ptr<CTlsContext> context);
    void Serve();
    void Accept();
    void ReadPlain(FakeVmsOpen& connection);
    void ReadTls(FakeVmsOpen& connection);
    void NoteBytes(FakeVmsOpen& connection, const char* data, size_t length);
    void NoteClosed(FakeVmsOpen& connection, bool reset, bool closeNotify);

    FakeVmsAnswers m_answers;
    std::shared_ptr<CTlsContext> m_pTls;
    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_hThread;
    mutable std::mutex m_mtxConnections; // guards m_vecConnections
    std::vector<FakeVmsConnection> m_vecConnections;
    std::vector<FakeVmsOpen> m_vecOpen; // the serving thread's own
};
