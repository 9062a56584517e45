#pragma once
// Runs a scenario: starts its servers, runs the steps in order, stops the servers. A failed step
// is recorded and the run goes on with the next one; a server that cannot start ends the run at
// once. The runner knows no report format and prints nothing: the front end gets each step's
// result through a callback and the whole list at the end, and the log lines through a sink.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scenario/read/scenario_model.h"
#include "scenario/run/step_result.h"

class CLogList;
class CServerJournal;

struct ScenarioRunOptions {
    // Run only the steps whose name contains this text (case of ASCII letters ignored); the
    // others are reported as skipped. Empty: every step.
    std::string strOnly;
    // Every line the servers and exchanges log goes here as it is logged (CP949, time stamp
    // included); null: nowhere. Not owned; must outlive the run. Called from many threads.
    CLogList* pLogSink = nullptr;
    // Words a failed check in the step's log lines; every front passes the reports' wording
    // (CheckText of scenario/report/step_text.h), which this wing may not include. Empty: a line
    // names only what was checked.
    std::function<std::string(const CheckObservation&)> fnWordCheck;
    // Called on the running thread after each step with its result (skipped steps included).
    std::function<void(const StepResult&)> fnOnStepDone;
    // Called on the running thread once every server listens, before the first step, with the
    // port each one listens on (in the file's order; the system's choice for port 0).
    std::function<void(const std::vector<uint16_t>&)> fnOnServersListening;
};

class CScenarioRunner {
public:
    explicit CScenarioRunner(ScenarioRunOptions options);
    CScenarioRunner(const CScenarioRunner&) = delete;
    CScenarioRunner& operator=(const CScenarioRunner&) = delete;

    // Runs the scenario on the caller's thread and returns every step's result, in order (a
    // server that could not start gives one error result in their place). Blocks until the last
    // step ends or the run is cancelled. One run at a time per runner.
    ScenarioResult Run(const Scenario& scenario);

    // Asks a run to end: a wait or an expectation in progress ends at once (recorded as an error
    // "cancelled"), an alarm exchange in progress ends within its own time-outs, and the steps
    // not yet run are recorded as skipped. Any thread; never waits.
    void Cancel();

private:
    struct RunState;

    void RunStep(RunState& state, const ScenarioStep& step, StepResult& result);
    void RunWaitStep(const ScenarioStep& step, StepResult& result);
    void RunServerExpectation(RunState& state, const ScenarioStep& step, StepResult& result);
    // Waits on journal until condition holds, cancellation included; true when condition held.
    bool WaitOnJournal(CServerJournal& journal, const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout);
    bool Selected(const ScenarioStep& step) const;

    ScenarioRunOptions m_options;
    std::atomic<bool> m_bCancel{false};
    std::mutex m_mtxWait;            // guards m_pWaitingOn; the lock of m_cvCancelled
    std::condition_variable m_cvCancelled;
    CServerJournal* m_pWaitingOn = nullptr;
};
