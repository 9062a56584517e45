#pragma once
// The runs the service started: repeat runs of a client bell (the load engine with the plan the
// repeat-plan builder made) and scenario runs. Each runs on its own thread, is cancelled by a
// flag the engine watches and is joined before it goes; the finished ones are kept for their
// results, the oldest dropped beyond kMaxKeptRuns.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "alarm/alarm_exchange.h"
#include "load/repeat_plan.h"
#include "service/service_limits.h"

class CLoadRunner;
class CScenarioJob;
class CServiceLog;
class CServiceMetrics;

class CRunBook {
public:
    // onEvent gets ("run", JSON text) for progress and ends; any thread.
    CRunBook(std::shared_ptr<CServiceLog> pLog, CServiceMetrics* pMetrics,
             std::function<void(const std::string&)> onEvent);
    // Cancels every run and joins its thread (CancelAll).
    ~CRunBook();
    CRunBook(const CRunBook&) = delete;
    CRunBook& operator=(const CRunBook&) = delete;

    // Starts a repeat run of request (kindName as the API names it) as plan says; its id.
    std::string StartRepeat(const std::string& bellId, const std::string& kindName,
                            const AlarmRequest& request, const RepeatPlan& plan);
    // Starts a scenario run of job; its id.
    std::string StartScenario(std::unique_ptr<CScenarioJob> pJob);

    // A run's state and figures or results; null when no run has the id. Any thread.
    nlohmann::json Describe(const std::string& id) const;
    // A scenario run's JUnit XML; false when id names no scenario run. Empty while it runs.
    bool JUnit(const std::string& id, std::string& xml) const;
    // Asks a run to end; false when no run has the id. Any thread.
    bool Cancel(const std::string& id);
    // Cancels every run and waits for each thread; for the service's stop.
    void CancelAll();

private:
    struct Run;
    std::shared_ptr<Run> FindLocked(const std::string& id) const;
    // Drops the oldest finished runs past kMaxKeptRuns. Call with m_mtxRuns held.
    void PruneLocked();

    std::shared_ptr<CServiceLog> m_pLog;
    CServiceMetrics* m_pMetrics;
    std::function<void(const std::string&)> m_fnOnEvent;
    mutable std::mutex m_mtxRuns; // guards m_vecRuns and m_nNextId
    std::deque<std::shared_ptr<Run>> m_vecRuns;
    uint64_t m_nNextId = 1;
};
