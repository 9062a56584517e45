#pragma once
// A loopback stand-in for a VMS: accepts TCP connections on 127.0.0.1, records every byte each
// connection sends and answers as told.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the fake answers each connection.
struct FakeVmsAnswers {
    // The n-th chunk of bytes received on a connection is answered with replies[n]; chunks past
    // the end get no answer. Empty: never answer.
    std::vector<std::string> replies;
    // Close the connection right after the last reply was sent.
    bool bCloseAfterReplies = false;
};

// One read of a connection: the bytes and when they arrived.
struct FakeVmsChunk {
    std::string strBytes;
    std::chrono::steady_clock::time_point when;
};

// What one connection did.
struct FakeVmsConnection {
    std::string strPeer;          // the client's address as dotted text (the bell's source)
    std::vector<FakeVmsChunk> chunks;
    bool bClosedByClient = false; // the client closed (end of stream or reset)
    bool bReset = false;          // the client's close came as a reset (ECONNRESET)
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
    void Serve();

    FakeVmsAnswers m_answers;
    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    mutable std::mutex m_connectionsLock; // guards m_connections
    std::vector<FakeVmsConnection> m_connections;
};
