#pragma once
// One bell of the service: its keys, and for the server kinds the running NewSol bells or
// audio-clip servers of its port range with the journal they share. The bells run the core's own
// code (CNewSolRange, CAudioClipRange, RunAlarmExchange); nothing of a protocol lives here.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulators/newsol_server.h"
#include "service/bell_keys.h"
#include "service/service_limits.h"

class CAudioClipRange;
class CNewSolRange;
class CServerJournal;
class CServiceLog;

// Why a bell could not start: the request was at fault (a bad TLS file) or the machine (a port
// taken).
enum class EBellStartFailure { None, BadRequest, PortInUse };

class CServiceBell {
public:
    // keys must have passed ReadBellDefinition into definition. pLog receives every line; shared with the
    // other bells. Nothing runs until Start.
    CServiceBell(std::string id, nlohmann::json keys, BellDefinition definition, std::shared_ptr<CServiceLog> pLog);
    // Stops what runs, with the usual stop lines.
    ~CServiceBell();
    CServiceBell(const CServiceBell&) = delete;
    CServiceBell& operator=(const CServiceBell&) = delete;

    const std::string& Id() const { return m_strId; }
    EBellKind Kind() const;
    // Copies of the keys and definition as they stand. Any thread.
    nlohmann::json Keys() const;
    BellDefinition Definition() const;
    // Puts new keys (checked into definition) in place; a server bell must be stopped first.
    void SetKeys(nlohmann::json keys, BellDefinition definition);
    // Puts new keys that differ only in the fault keys in place on a bell that may be running:
    // a running server's frames or answers not yet begun get the new faults, its clients stay.
    void ChangeFaults(nlohmann::json keys, BellDefinition definition);
    // The number of the bell's next single alarm, from 1, so a fault_every counts its alarms.
    uint64_t NextAlarmNumber() { return m_nAlarmNumber.fetch_add(1) + 1; }
    // Faults applied by this bell since it was made, by fault name ("split", "drop"): each
    // message a plan faulted counts once for every fault of the plan. Never decreases while the
    // bell lives, even when its faults change. Any thread.
    std::map<std::string, uint64_t> FaultCounts() const;

    // Starts a server bell on its ports and waits until every port listens: true then. When a
    // port is taken or the TLS pair cannot be loaded, nothing is left running, failure and
    // problem say why and false is returned. A client bell only notes that it is running.
    bool Start(EBellStartFailure& failure, std::string& problem);
    // The two halves of Start, so many bells can open their ports at once and then be waited
    // for: Launch starts the servers (false only for a TLS pair that cannot be loaded),
    // AwaitListening waits for them as Start does. Nothing else may touch the bell between them.
    bool Launch(EBellStartFailure& failure, std::string& problem);
    bool AwaitListening(EBellStartFailure& failure, std::string& problem);
    // Runs the stop sequence of what runs (its usual lines); nothing when stopped.
    void Stop();
    bool IsRunning() const;

    // The API's view: the public keys, "id", "running" and for server bells "listen_ports".
    nlohmann::json Describe() const;

    // Pushes a NewSol event for camera: to every client of every port, to the bell on port only
    // (port != 0) or to one client ("PORT:ID", or "ID" on a one-port bell; empty: all). False
    // with problem set when the bell is not a running NewSol bell or the target is unknown.
    bool PushNewSol(int32_t camera, uint16_t port, const std::string& client,
                    NewSolPushOutcome& outcome, std::string& problem);

    // The VMS clients connected to a NewSol bell, oldest first per port.
    nlohmann::json Clients() const;
    // Closes one client ("PORT:ID" or "ID" on a one-port bell); false when none such is known.
    bool DropClient(const std::string& client);

    // How many VMS clients a NewSol bell has now (0 for the other kinds). Any thread.
    size_t ClientCount() const;

    // The requests an audioclips bell was sent, by path (query left off), counted from its
    // journal since it was created; at most kMaxCountedPaths paths, the rest as "other" so a
    // VMS that calls many paths cannot grow the figures. Any thread.
    std::map<std::string, uint64_t> RequestCounts();

    // What the bell's servers saw after sequence number since, oldest first (bounded as the
    // servers' journals are), as {"last": N, "events": [...]}.
    nlohmann::json Journal(uint64_t since) const;

private:
    // Finds the server bell of a client text; false when there is none.
    bool FindClient(const std::string& client, CBrannic_NewSol*& pServer, int& id) const;
    void StopLocked();
    // Gives the running servers the definition's faults (none: clears them).
    void ApplyFaultHooksLocked();
    // Moves the figures of the plan about to be replaced into m_mapRetiredFaults.
    void RetireFaultsLocked();

    const std::string m_strId;
    std::shared_ptr<CServiceLog> m_pLog;
    mutable std::mutex m_mtxBell; // guards every member below
    nlohmann::json m_keys;
    BellDefinition m_definition;
    bool m_bRunning = false;
    std::unique_ptr<CServerJournal> m_pJournal;
    std::unique_ptr<CNewSolRange> m_pNewSol;
    std::unique_ptr<CAudioClipRange> m_pAudioClips;
    std::map<std::string, uint64_t> m_mapRequestCounts;
    uint64_t m_nCountedSeq = 0; // journal events up to here are in m_mapRequestCounts
    std::map<std::string, uint64_t> m_mapRetiredFaults; // of the plans this bell had before
    std::atomic<uint64_t> m_nAlarmNumber{0};
};
