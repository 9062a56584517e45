#pragma once
// CRepeatRun: the window's repeated alarm. The engine of the command line's repeated send
// (CLoadRunner) runs the alarms on a worker thread, so the bytes, log lines, camera ranges and
// figures are those of the CLI and the window never waits for an exchange. No GUI here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "alarm/alarm_exchange.h"
#include "app/worker_run.h"
#include "load/load_figures.h"
#include "load/repeat_plan.h"

class CLogList;
class CLoadRunner;

// Reads the repeat window's camera range, first and last as typed (CP949), for an alarm kind,
// through the repeat-plan builder: decimal digits, first <= last, a first number with a leading
// zero pads every camera to its width, and the number kinds stop at 65535. True with range
// filled; false with error set (a text for the log).
bool ReadRepeatCameraRange(EAlarmKind kind, const std::string& first, const std::string& last,
                           CameraRange& range, std::string& error);

// One run on its own thread. Stop asks the engine to start no more alarms; the destructor stops
// and joins (waiting at most for the exchange under way to meet its own time-outs).
class CRepeatRun {
public:
    // Called on the worker's thread with the figures so far, about every 100 ms while it runs.
    using ProgressFn = std::function<void(const LoadFigures&)>;

    // request: the alarm as the form holds it; plan: built with BuildRepeatPlan. Every alarm's
    // lines and the summary line go to pLogList (not owned; it must outlive the
    // run). onProgress and onFinished run on the worker's thread (either may be empty);
    // onFinished is its last act.
    CRepeatRun(const AlarmRequest& request, const RepeatPlan& plan, CLogList* pLogList,
               ProgressFn onProgress, std::function<void()> onFinished);
    ~CRepeatRun();
    CRepeatRun(const CRepeatRun&) = delete;
    CRepeatRun& operator=(const CRepeatRun&) = delete;

    // Starts the worker. Controlling thread, once.
    void Start();
    // Asks the worker to start no more alarms; never waits. Any thread.
    void Stop();
    // Waits for the worker and joins it. Controlling thread.
    void Join();

    // Whether the run has ended (its summary logged). Any thread.
    bool IsFinished() const { return m_worker.IsFinished(); }
    // The figures so far, or the final ones once finished. Any thread.
    LoadFigures Figures() const;

    // The summary line's message: "Repeat finished: N sent, N succeeded, N failed; p50 x ms,
    // p99 y ms." ("Repeat stopped: ..." when a stop ended it early). The percentiles are those
    // of the alarms that succeeded. Pure; for the worker and tests.
    static std::string SummaryMessage(const LoadFigures& figures);

private:
    void Run();

    std::unique_ptr<CLoadRunner> m_pRunner;
    CLogList* m_pLogList;
    ProgressFn m_fnOnProgress;
    CWorkerRun m_worker; // last: joined before the members its job uses go
};
