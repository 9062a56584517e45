#pragma once
// CScenarioRun: the window's scenario run. A worker thread reads the scenario file and runs it
// through CScenarioRunner, the runner of the command line's "run", and writes what a person
// reads to the log list: the servers' and exchanges' lines as they come, each step's PASS / FAIL
// line as the console report words it, and the "N passed, N failed" summary last. No GUI here.

#include <functional>
#include <memory>
#include <string>

#include "app/worker_run.h"
#include "scenario/read/variables.h"

class CLogList;
class CScenarioRunner;

class CScenarioRun {
public:
    // path: the scenario file's name as the system takes it; variables fill its "${NAME}"
    // references. Every line goes to pLogList (not owned; it must outlive the run). onFinished
    // runs on the worker's thread as its last act (may be empty).
    CScenarioRun(std::string path, ScenarioVariables variables, CLogList* pLogList,
                 std::function<void()> onFinished);
    ~CScenarioRun();
    CScenarioRun(const CScenarioRun&) = delete;
    CScenarioRun& operator=(const CScenarioRun&) = delete;

    // Starts the worker. Controlling thread, once.
    void Start();
    // Asks the run to end: a wait or an expectation ends at once, an exchange under way within
    // its own time-outs, the steps left are skipped. Never waits. Any thread.
    void Cancel();
    // Waits for the worker and joins it. Controlling thread.
    void Join();

    // Whether the run has ended (its summary logged). Any thread.
    bool IsFinished() const { return m_worker.IsFinished(); }

private:
    void Run();
    // Adds one UTF-8 message as a time-stamped CP949 log line: terminal colour sequences
    // dropped, other control characters blanked.
    void LogUtf8(const std::string& message) const;

    const std::string m_strPath;
    const ScenarioVariables m_mapVariables;
    CLogList* m_pLogList;
    std::unique_ptr<CScenarioRunner> m_pRunner;
    CWorkerRun m_worker; // last: joined before the members its job uses go
};
