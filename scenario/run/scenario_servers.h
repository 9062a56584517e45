#pragma once
// The servers a scenario plays (NewSol bells, audio-clip servers; one per port of a range),
// started through the same core controls the window and the CLI use, and what the runner reads
// from them. Controlling thread
// only, except where a function says otherwise.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scenario/read/scenario_model.h"
#include "scenario/scenario_limits.h"

class CFaultPlan;
class CServerJournal;
class CStepLog;
struct NewSolPushOutcome;

class CScenarioServers {
public:
    CScenarioServers();
    // Stops every server still running (StopAll).
    ~CScenarioServers();
    CScenarioServers(const CScenarioServers&) = delete;
    CScenarioServers& operator=(const CScenarioServers&) = delete;

    // Starts the servers in order, each logging to log (not owned; must outlive this object),
    // and waits until each listens. False at the first one that cannot (problem says which and
    // why); the ones already started keep running until StopAll.
    bool StartAll(const std::vector<ScenarioServer>& servers, CStepLog& log, std::string& problem);

    // Stops every server with its stop sequence (its lines logged), last started first.
    void StopAll();

    // Raises the event for camera on the NewSol server of the index: in every bell of its range,
    // or only in the bell on port when port is not 0; outcome receives for how many clients the
    // frame was queued and how many were closed as too slow. False when the index is no NewSol
    // server or no bell of it listens on port.
    bool Push(size_t index, int32_t camera, uint16_t port, NewSolPushOutcome& outcome);
    // Gives every bell or answer of the server of the index the plan's faults from the next
    // frame or answer on (null: none). False when there is no such server.
    bool SetFaults(size_t index, const std::shared_ptr<const CFaultPlan>& plan);
    // How many VMS clients are connected to the NewSol server of the index: to all its bells, or
    // to the one on port when port is not 0 (0 for another kind). Any thread while the servers run.
    size_t ClientCount(size_t index, uint16_t port = 0) const;
    // What the server of the index recorded, the events of all its ports in one journal (each
    // names its port). Any thread while the servers run.
    CServerJournal& Journal(size_t index) const;
    size_t Count() const { return m_vecServers.size(); }
    // The port each server listens on, in order (the first port of a range).
    std::vector<uint16_t> ListenPorts() const;

private:
    struct Running;
    std::vector<std::unique_ptr<Running>> m_vecServers;
};
