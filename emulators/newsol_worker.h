#pragma once
// CBrannic_NewSol::CWorker: serves one accepted NewSol connection on a thread of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "emulators/thread.h"
#include "net/wake_event.h"

// Sends pending event frames to its client and receives and logs the client's frames. Created
// only by the server, which owns it through shared references; it logs through the server's
// Log. Ends when the client closes, the connection breaks, an event frame cannot be sent, a
// broadcast-end frame arrives, or a stop is requested.
class CBrannic_NewSol::CWorker : public CThread {
public:
    // The longest wait for one frame's header once data has started to arrive, and for its body.
    static constexpr int kReceiveTimeoutMs = 1000;
    // The longest wait for an event frame to leave.
    static constexpr int kSendTimeoutMs = 1000;
    // The longest a read waits before coming back to see the stop flag and pending events (both
    // also cut the wait short through the wake descriptor).
    static constexpr int kReadSliceMs = 100;

    // hSocket: the accepted connection, owned from now on. pOwner: the server, which outlives
    // the worker (it joins the worker before freeing it). clientId: the server's number for the
    // client; peer: its "a.b.c.d:port".
    CWorker(int hSocket, CBrannic_NewSol* pOwner, int clientId, std::string peer);
    // Requests a stop, waits up to 2 s, joins the thread, then closes the socket.
    ~CWorker() override;

    // Starts the thread named after the worker; always true.
    bool Start();
    // Requests a stop; never waits; always true.
    bool Stop();

    // Hands a camera number to the worker and wakes its thread from an idle wait, so its next
    // step sends the event frame at once. Any thread.
    void SetPendingCamera(int64_t camera);

    // Sets the stop flag and wakes the thread from its wait. Never waits; any thread.
    void RequestStop() override;

    // Asks the worker to close the connection as if the client had closed it (its end is then
    // logged as a failure, like a client's close). Never waits; any thread.
    void Disconnect();

    // The client as the server reports it. Any thread.
    NewSolClientInfo Info() const;
    // True once the thread has done its last step (set just before it wakes the server to reap
    // it; IsEnded follows a moment later). Any thread.
    bool IsFinished() const { return m_bFinished.load(); }
    int ClientId() const { return m_nClientId; }

    // "newsol-worker[<socket number>]".
    const std::string& Name() const { return m_strWorkerName; }

protected:
    // Logs "Worker %s activated..".
    bool OnThreadStart() override;
    // One worker step: send a pending event frame, then receive and log at most one frame.
    // False ends the worker (connection closed or broken, event not sent, broadcast end).
    bool OnThreadRun() override;
    // A stop ends the worker without a line.
    void OnThreadStopped() override {}
    // Logs "Worker %s abnormal exit.." unless a stop was requested.
    void OnThreadFailed() override;
    // Wakes the server, so it reaps this worker at once.
    void OnThreadEnd() override;

private:
    // Sends the pending event frame, if any; false after a failed send (socket then closed).
    bool SendPendingEvent();
    // Waits up to kReadSliceMs for data, then reads one frame: the header, up to
    // kNewSolMaxBodyRead bytes of body and end marker, and drops the rest of a longer frame.
    // False when no whole frame arrived; a closed or broken connection closes the socket.
    bool ReceiveFrame(NewSolFrame& frame);
    // Reads until capacity bytes arrived, the time-out passed or a stop was requested; the
    // bytes read, or -1 when the peer closed the connection or the socket failed.
    int ReceiveBytes(uint8_t* buffer, size_t capacity, int timeoutMs);
    // Reads and drops count bytes within the time-out; false when they did not all arrive.
    bool SkipBytes(size_t count, int timeoutMs);
    // After an empty or failed read: closes the socket when the peer has closed it or it is
    // broken; keeps it otherwise (an idle connection above all).
    void CheckConnection();

    std::string m_strWorkerName;
    int m_hSocket; // only the worker's thread uses it while the thread runs
    CBrannic_NewSol* m_pOwner;
    const int m_nClientId;
    const std::string m_strPeer;
    const std::chrono::system_clock::time_point m_tConnected;
    std::atomic<uint64_t> m_nFramesSent{0};
    std::atomic<uint64_t> m_nFramesReceived{0};
    // The last frame read: its type in the high 32 bits, its camera in the low 32, so a reader
    // never pairs one frame's type with another's camera; -1 (both -1) before the first.
    std::atomic<int64_t> m_nLastFrame{-1};
    std::atomic<bool> m_bDisconnectRequested{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<int64_t> m_nPendingCamera{CBrannic_NewSol::kNoPendingCamera};
    // Made readable by a new pending event and by a stop request; the thread waits on it
    // together with its socket.
    CWakeEvent m_wake;
};
