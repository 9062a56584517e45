#pragma once
// CBrannic_NewSol: the NewSol bell, which is a TCP server. VMS clients connect to it; it pushes
// an event frame to every connected client when an event is raised, and logs every frame a
// client sends. One server thread listens, accepts and hands out events; one
// CBrannic_NewSol::CWorker thread serves each connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "emulators/emulator_base.h"
#include "emulators/lock.h"
#include "emulators/server_journal.h"
#include "net/wake_event.h"

// Pause between two attempts to open the listening socket while the port is taken.
constexpr int kNewSolListenRetryMs = 100;
// Longest idle wait of the server for a connection. A new event and a stop request end the wait
// at once through the wake-up descriptor; the bound is what is left should that be missing.
constexpr int kNewSolIdleWaitMs = 100;
// Most connections one server step accepts; the rest wait for the next step, so a pending event
// and a stop request are still seen promptly during a burst of connections.
constexpr int kNewSolMaxAcceptsPerStep = 64;
// How long Stop gives each worker, and then the server thread, to end.
constexpr int kNewSolStopWaitSeconds = 2;
// The listen port when none is configured.
constexpr uint16_t kNewSolDefaultPort = 33000;

// One connected VMS client as the server sees it.
struct NewSolClientInfo {
    int nId = 0;                                       // 1, 2, 3 ... in order of acceptance
    std::string strPeer;                               // "a.b.c.d:port"
    std::chrono::system_clock::time_point tConnected;
    uint64_t nFramesSent = 0;                          // event frames sent to it
    uint64_t nFramesReceived = 0;                      // whole frames read from it
    int nLastFrameType = -1;                           // type byte of the last frame read, -1 none
    int nLastCamera = -1;                              // its camera ID, -1 none or not in it
};

class CBrannic_NewSol : public CBrannicBase {
public:
    class CWorker;

    // No event pending. Outside the 32-bit range, so every camera number can be raised.
    static constexpr int64_t kNoPendingCamera = INT64_MIN;

    // pLogList: where every line of the server and its workers goes; null turns logging off.
    // Not owned; it must outlive this object. Set m_nPort (0: the system picks a port, see
    // ListenPort) before Start.
    explicit CBrannic_NewSol(CLogList* pLogList = nullptr);
    // Stops and joins the server thread, then every worker (each joined before it is freed),
    // then closes the listening socket.
    ~CBrannic_NewSol() override;

    // Asks every worker, then the server itself, to stop. Never waits; always true. Any thread.
    bool Stop() override;

    // Waits up to kNewSolStopWaitSeconds for each worker in turn, then as long for the server
    // thread. True when all of them have ended. Call after Stop, from the controlling thread.
    bool WaitForAll();

    // Hands a camera number to the server and wakes its thread, whose next step (at once) sends
    // the event frame to every worker then in the list. A newer number replaces one not yet
    // handed out. Any thread.
    void SetPendingCamera(int32_t camera);

    // Sets the stop flag and wakes the server thread from its wait. Never waits; any thread.
    void RequestStop() override;

    // Number of workers in the list (ended ones stay until the next step reaps them). Any thread.
    size_t WorkerCount();

    // Number of clients connected now (workers whose connection has not ended). Any thread.
    size_t ClientCount() const;

    // The connected clients in order of acceptance, read in one pass under the server's lock
    // (never waits for a worker). Any thread.
    std::vector<NewSolClientInfo> Clients() const;

    // Hands the event for camera to the listed clients only; their workers send the frame at
    // once. Ids of clients no longer connected are skipped. True when at least one client was
    // among them. Any thread.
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

protected:
    // One server step: open the listening socket if needed, reap ended workers, hand out a
    // pending event, accept the connections waiting (at most kNewSolMaxAcceptsPerStep).
    bool OnThreadRun() override;

private:
    // Pauses up to ms; only a stop request cuts the pause short.
    void PauseUnlessStopped(int ms);
    bool OpenListeningSocket();
    void ReapEndedWorkers();
    void DistributePendingEvent();
    // Accepts the waiting connections, each with a worker of its own; waits for the next one
    // when none was waiting.
    void AcceptWaitingConnections();
    // Accepts one connection and starts its worker: 1 when one was accepted, 0 when none was
    // waiting, -1 when the accept failed (out of descriptors or memory).
    int AcceptOneConnection();

    // Wakes the server thread so it reaps an ended worker at once. Called by a worker's thread
    // as it ends.
    void WakeToReap() { m_wake.Signal(); }

    std::atomic<int64_t> m_nPendingCamera{kNoPendingCamera};
    std::list<std::shared_ptr<CWorker>> m_workers; // in order of acceptance; guarded by m_lock
    mutable CLock m_lock;
    int m_nNextClientId = 1; // only the server thread uses it
    CServerJournal m_journal;
    // Made readable by a new pending event and by a stop request; the server thread waits on it
    // together with its listening socket.
    CWakeEvent m_wake;
    std::atomic<uint16_t> m_nListenPort{0};
    std::atomic<unsigned> m_nListenAttempts{0};
};
