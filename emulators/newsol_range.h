#pragma once
// Many NewSol bells in one process, one per port of a range: started together, an event routed
// to all of them or to the one on a given port, stopped together. Shared by the front ends; call
// from the controlling thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "emulators/newsol_server.h"
#include "emulators/port_log.h"

class CLogList;

class CNewSolRange {
public:
    CNewSolRange() = default;
    // Stops what still runs (Stop).
    ~CNewSolRange();
    CNewSolRange(const CNewSolRange&) = delete;
    CNewSolRange& operator=(const CNewSolRange&) = delete;

    // Stops the bells already running, then starts count bells (at least one) on the ports
    // first .. first + count - 1 (first 0 with count 1: the system picks the port). With more
    // than one bell each line of a bell goes to pLogList as "[PORT] line"; a single bell logs
    // exactly as StartNewSolServer. pLogList is not owned and must outlive the bells.
    // pJournal: when not null, every bell's journal events are repeated there too (each names
    // its port in nServerPort); not owned, must outlive the bells.
    void Start(uint16_t first, uint32_t count, CLogList* pLogList, CServerJournal* pJournal = nullptr);

    // How many VMS clients are connected to all bells together, or to the bell on port only
    // (0: all). Any thread.
    size_t ClientCount(uint16_t port = 0) const;

    // How many bells run.
    size_t Count() const { return m_vecServers.size(); }
    // The bell at index (0-based, in port order); null past the end.
    CBrannic_NewSol* Server(size_t index) const;

    // Raises the event for camera in every bell (RaiseNewSolEvent on each); what the pushes did,
    // summed over the bells.
    NewSolPushOutcome RaiseAll(int32_t camera);
    // Raises it in the bell on port only; false when no bell of the range serves that port.
    // pOutcome, when not null, receives what the push did.
    bool RaiseOn(uint16_t port, int32_t camera, NewSolPushOutcome* pOutcome = nullptr);

    // Runs the stop sequence of every bell, the waits shared: every bell is told to stop before
    // the first one is waited for, so stopping N bells takes about as long as stopping one.
    void Stop();

private:
    uint16_t m_nFirst = 0;
    std::vector<std::unique_ptr<CPortLog>> m_vecLogs;
    std::vector<std::unique_ptr<CBrannic_NewSol>> m_vecServers;
};
