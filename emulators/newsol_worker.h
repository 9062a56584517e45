#pragma once
// CBrannic_NewSol::CWorker: serves one accepted NewSol connection on a thread of its own.

#include <atomic>
#include <cstdint>
#include <string>

#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "emulators/thread.h"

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
    // The longest a read waits before coming back to see the stop flag and pending events.
    static constexpr int kReadSliceMs = 100;

    // hSocket: the accepted connection, owned from now on. pOwner: the server, which outlives
    // the worker (it joins the worker before freeing it).
    CWorker(int hSocket, CBrannic_NewSol* pOwner);
    // Requests a stop, waits up to 2 s, joins the thread, then closes the socket.
    ~CWorker() override;

    // Starts the thread named after the worker; always true.
    bool Start();
    // Requests a stop; never waits; always true.
    bool Stop();

    // Hands a camera number to the worker; its next step sends the event frame.
    void SetPendingCamera(int64_t camera) { m_nPendingCamera.store(camera); }

    // "newsol-worker[<socket number>]".
    const std::string& Name() const { return m_strWorkerName; }

protected:
    bool OnThreadStart() override;
    bool OnThreadRun() override;
    void OnThreadStopped() override {}
    void OnThreadFailed() override;

private:
    bool SendPendingEvent();
    bool ReceiveFrame(CNewSolFrame& frame);
    int ReceiveBytes(uint8_t* buffer, size_t capacity, int timeoutMs);
    bool SkipBytes(size_t count, int timeoutMs);
    void CheckConnection();

    std::string m_strWorkerName;
    int m_hSocket; // only the worker's thread uses it while the thread runs
    CBrannic_NewSol* m_pOwner;
    std::atomic<int64_t> m_nPendingCamera{CBrannic_NewSol::kNoPendingCamera};
};
