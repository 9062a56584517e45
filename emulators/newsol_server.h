#pragma once
// CBrannic_NewSol: the NewSol bell, which is a TCP server. VMS clients connect to it; it pushes
// an event frame to every connected client when an event is raised, and logs every frame a
// client sends. One thread runs one epoll loop for the bell: it listens, accepts, reads every
// client's frames and writes the frames queued for them. Each connection is a
// CBrannic_NewSol::CWorker, which names it in the log but has no thread of its own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulators/emulator_base.h"
#include "emulators/emulators_limits.h"
#include "emulators/lock.h"
#include "emulators/server_journal.h"
#include "net/wake_event.h"

class CFrameFaultHook;
struct NewSolFrame;

// The listen port when none is configured.
constexpr uint16_t kNewSolDefaultPort = 33000;

// One connected VMS client as the server sees it.
struct NewSolClientInfo {
    int nId = 0;                                       // 1, 2, 3 ... in order of acceptance
    std::string strPeer;                               // "a.b.c.d:port"
    std::chrono::system_clock::time_point tpConnected;
    uint64_t nFramesSent = 0;                          // event frames sent to it
    uint64_t nFramesReceived = 0;                      // whole frames read from it
    int nLastFrameType = -1;                           // type byte of the last frame read, -1 none
    int nLastCamera = -1;                              // its camera ID, -1 none or not in it
};

// What one push did: for how many clients its frame was queued, and how many clients it found
// with a full queue and closed as too slow (the frame is not sent to them).
struct NewSolPushOutcome {
    size_t nQueued = 0;
    size_t nTooSlow = 0;
};

class CBrannic_NewSol : public CBrannicBase {
public:
    class CWorker;

    // pLogList: where every line of the server and its workers goes; null turns logging off.
    // Not owned; it must outlive this object. clientQueueFrames: most frames waiting for one
    // client (at least 1) before it is closed as too slow. Set m_nPort (0: the system picks a
    // port, see ListenPort) before Start.
    explicit CBrannic_NewSol(CLogList* pLogList = nullptr, size_t clientQueueFrames = kNewSolClientQueueFrames);
    // Stops and joins the loop's thread, then closes every connection and the listening socket.
    ~CBrannic_NewSol() override;

    // Asks the loop to stop. Never waits; always true. Any thread.
    bool Stop() override;

    // Waits up to kNewSolStopWaitSeconds for the loop's thread to end. True when it has. Call
    // after Stop, from the controlling thread.
    bool WaitForAll();

    // Queues the event frame for camera behind the frames already waiting for every client
    // connected now, in the order of the calls, and wakes the loop, which sends it at once. A
    // client whose queue is full is closed instead, with the line "client PEER too slow: N frames
    // not sent, connection closed" logged before this returns. Never waits for a client; any
    // thread.
    NewSolPushOutcome PushEvent(int32_t camera);

    // The same for the listed clients only (ids of clients no longer connected are skipped).
    // Any thread.
    NewSolPushOutcome PushEventFor(const std::vector<int>& clientIds, int32_t camera);

    // Sets the stop flag and wakes the loop from its wait. Never waits; any thread.
    void RequestStop() override;

    // Number of connections held, also those being closed. Any thread.
    size_t WorkerCount() const;

    // Number of clients connected now (not being closed). Any thread.
    size_t ClientCount() const;

    // The connected clients in order of acceptance, read in one pass under the server's lock
    // (never waits for the loop). Any thread.
    std::vector<NewSolClientInfo> Clients() const;

    // PushEventFor for the window's client list: true when the frame was queued for at least one
    // of the listed clients. Any thread.
    bool RaiseEventFor(const std::vector<int>& clientIds, int32_t camera);

    // Closes the listed clients' connections; each is logged (and journaled) the way a client
    // that closed its end is. Never waits; any thread.
    void DisconnectClients(const std::vector<int>& clientIds);

    // What the server saw: clients connected and closed, frames received. Any thread.
    CServerJournal& Journal() { return m_journal; }

    // The port actually listened on; 0 until the listening socket is open. Any thread.
    uint16_t ListenPort() const { return m_nListenPort.load(); }

    // How many times the server tried to open its listening socket so far. Any thread.
    unsigned ListenAttempts() const { return m_nListenAttempts.load(); }
    // True while the listening socket could not be opened (the port is taken) and is being
    // retried every kNewSolListenRetryMs: an attempt failed and none succeeded yet. Any thread.
    bool IsRetryingListen() const { return ListenPort() == 0 && ListenAttempts() >= 2; }

    // True when lines go somewhere.
    bool HasLogTarget() const { return m_pLogList != nullptr; }

    // Sets the hook every event frame not yet begun is shown to (null: none, the frames go out
    // as they always have). Frames already on their way finish as they began. Any thread.
    void SetFrameFaultHook(std::shared_ptr<const CFrameFaultHook> pHook);

protected:
    // One loop round: open the listening socket if needed, wait for the sockets, accept, read
    // and write, close what ended.
    bool OnThreadRun() override;
    // Closes every connection still open, without a line (a stop ends them).
    void OnThreadEnd() override;

private:
    using Clock = std::chrono::steady_clock;
    // A frame that went out this round, logged at the end of it (or after the frames of a push
    // that was waiting then, see LogSentLines).
    struct SentLine {
        const std::string* pWorkerName; // the worker outlives the round
        int32_t nCamera;
    };

    // Queues for the clients that match (all when pIds is null); see PushEvent.
    NewSolPushOutcome Push(const std::vector<int>* pIds, int32_t camera);
    // Pauses up to ms; only a stop request cuts the pause short.
    void PauseUnlessStopped(int ms);
    bool OpenListeningSocket();
    // Waits for the sockets (at most waitMs) and serves what became ready.
    void ServeReadySockets(int waitMs);
    // Accepts the waiting connections, at most kNewSolMaxAcceptsPerStep.
    void AcceptWaitingConnections();
    // Accepts one connection and lists its worker: 1 when one was accepted, 0 when none was
    // waiting, -1 when the accept failed (out of descriptors or memory).
    int AcceptOneConnection();
    // Reads what one client sent and handles its whole frames; closes it when it ended.
    void ReadFrom(CWorker& worker);
    // Logs and journals one whole frame; false when it ends the connection (broadcast end).
    bool HandleFrame(CWorker& worker, const NewSolFrame& frame);
    // Writes the frames waiting for worker until none is left, the socket is full or a turn's
    // share is written (it is then kept for the next round); closes it when the send fails.
    void WriteTo(CWorker& worker);
    // Has epoll watch worker for room to write (watch) or for data only.
    void WatchWritable(CWorker& worker, bool watch);
    // Takes the workers pushes and disconnects asked for, closes the ones asked to close and
    // writes to the others.
    void ServeRequests();
    // Drops the partial frames whose time is up; the milliseconds until the next such deadline
    // (capped at waitMs).
    int ExpirePartialFrames(int waitMs);
    // Closes worker: unlisted, its lines ("Worker ... abnormal exit..", "Delete worker ...")
    // logged and its close journaled; freed at the end of the round.
    void CloseWorker(CWorker& worker);
    // Logs the SENT lines gathered during the round, so they are written after the frames went
    // out to all clients and before any other line of the loop. With yieldToRequests (the end of
    // a round) it stops early when a push or a close is waiting and not too many lines are
    // pending: the rest is logged after that push's frames went out, still before any other line.
    void LogSentLines(bool yieldToRequests = false);
    // WriteTo while a frame fault hook is set or a frame it shaped is on its way: one frame at a
    // time, each as the hook says (newsol_fault_write.cpp).
    void WriteThroughHook(CWorker& worker);
    // Sends what is due of the worker's active frame; false when it must wait (a timer, room to
    // write) or the worker was closed.
    bool SendActiveFrame(CWorker& worker);
    // Lists the worker to be written again when its active frame's next byte is due.
    void WaitForFaultTimer(CWorker& worker);
    // Moves the workers whose time has come to this round's writing; the milliseconds until the
    // next one is due (capped at waitMs).
    int ServeFaultTimers(int waitMs);
    // Holds or resumes what epoll reports of the worker (a hang reads nothing).
    void HoldReads(CWorker& worker, bool hold);

    const size_t m_nQueueFrames;
    // Guards m_vecWorkers, m_vecReady, m_vecCloseRequests and each worker's queue and flags.
    mutable CLock m_mtxWorkers;
    std::vector<std::unique_ptr<CWorker>> m_vecWorkers; // in order of acceptance (rising ids)
    std::vector<CWorker*> m_vecReady;                   // workers with frames to write, once each
    std::vector<CWorker*> m_vecCloseRequests;           // workers to close (too slow, disconnect)
    // Only the loop's thread uses these.
    int m_hEpoll = -1;
    int m_nNextClientId = 1;
    bool m_bAcceptPaused = false;
    Clock::time_point m_tpAcceptPausedUntil;
    std::vector<CWorker*> m_vecWriteAgain;              // workers left with frames after their turn
    std::vector<CWorker*> m_vecPartial;                 // workers holding part of a frame
    std::vector<std::unique_ptr<CWorker>> m_vecClosed;  // freed at the end of the round
    std::vector<SentLine> m_vecSentLines;
    std::vector<CWorker*> m_vecFaultTimers;             // workers waiting for a fault's time
    // Under m_mtxWorkers; the flag spares the lock while no hook is set.
    std::shared_ptr<const CFrameFaultHook> m_pFrameFaultHook;
    std::atomic<bool> m_bFrameFaultHook{false};
    CServerJournal m_journal;
    // Made readable by new frames to write, a close request and a stop request; the loop waits
    // on it together with its sockets.
    CWakeEvent m_hWake;
    std::atomic<uint16_t> m_nListenPort{0};
    std::atomic<unsigned> m_nListenAttempts{0};
};
