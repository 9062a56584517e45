#pragma once
// The servers a scenario plays (NewSol bells, audio-clip servers), started through the same core
// controls the window and the CLI use, and what the runner reads from them. Controlling thread
// only, except where a function says otherwise.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scenario/scenario_model.h"

class CBrannic_HttpServer;
class CBrannic_NewSol;
class CServerJournal;
class CStepLog;

// How long a server may take to listen before the run counts it as not started.
constexpr std::chrono::milliseconds kServerStartTimeout = std::chrono::seconds(5);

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

    // The server of the scenario's index: a NewSol bell, or null for another kind.
    CBrannic_NewSol* NewSol(size_t index) const;
    // What the server of the index recorded. Any thread while the servers run.
    CServerJournal& Journal(size_t index) const;
    size_t Count() const { return m_servers.size(); }
    // The port each server listens on, in order.
    std::vector<uint16_t> ListenPorts() const;

private:
    struct Running;
    std::vector<std::unique_ptr<Running>> m_servers;
};
