/*
 * Starts load and scenario runs on threads of their own and answers for them by id. A start builds
 * a Run, then under m_mtxRuns gives it an id, launches its thread and stores it; finished runs
 * beyond the limit are dropped at that moment. The worker stores its results, sets bDone and then
 * sends the final event, so whoever sees bDone can read final results. Lookups hold m_mtxRuns just
 * long enough to take a shared reference, and the slower work on the run happens after the lock is
 * released.
 */
#include "service/run_book.h"

#include "load/load_runner.h"
#include "service/scenario_adapter.h"
#include "service/service_log.h"
#include "service/service_metrics.h"

namespace {

using Json = nlohmann::json;

// Keeps the fraction: 1500000 ns gives 1.5.
double Milliseconds(std::chrono::nanoseconds value)
{
    return std::chrono::duration<double, std::milli>(value).count();
}

// Progress events, the final event and Describe all build their figures here, so a reader meets
// one shape throughout.
Json FiguresJson(const LoadFigures& f)
{
    Json failures = Json::array();
    for (const FailureCount& failure : f.vecFailures)
        failures.push_back(Json{{"reason", failure.strReason}, {"count", failure.nCount}});
    return Json{{"planned", f.nPlanned},
                {"started", f.nStarted},
                {"finished", f.nFinished},
                {"succeeded", f.nSucceeded},
                {"failed", f.nFailed},
                {"failures", failures},
                {"elapsed_ms", Milliseconds(f.durElapsed)},
                {"rate_per_s", f.nAchievedRate},
                {"latency_ms", Json{{"p50", Milliseconds(f.durLatencyP50)},
                                    {"p90", Milliseconds(f.durLatencyP90)},
                                    {"p99", Milliseconds(f.durLatencyP99)},
                                    {"max", Milliseconds(f.durLatencyMax)}}},
                {"late_starts", f.nLateStarts},
                {"stopped", f.bStopped}};
}

// Replaces invalid UTF-8 instead of throwing; an exception that escaped a run's thread would end
// the process.
std::string JsonText(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

// One run with its engine and its thread; pLoad is set for a repeat run, pScenario for a scenario
// run. The thread holds a raw pointer to it, not a shared one: as last owner the thread would end
// up joining itself in the destructor.
struct CRunBook::Run {
    std::string strId;
    std::string strKind; // "repeat" or "scenario"
    std::string strBell;
    std::unique_ptr<CLoadRunner> pLoad;
    std::unique_ptr<CScenarioJob> pScenario;
    std::atomic<bool> bDone{false};
    std::atomic<bool> bCancelled{false};
    std::mutex mtxFigures; // guards figures
    LoadFigures figures;
    std::thread hThread;

    // Joins before any member is destroyed, since the thread uses them until it returns.
    ~Run()
    {
        if (hThread.joinable())
            hThread.join();
    }
};

CRunBook::CRunBook(std::shared_ptr<CServiceLog> pLog, CServiceMetrics* pMetrics,
                   std::function<void(const std::string&)> onEvent)
    : m_pLog(std::move(pLog)), m_pMetrics(pMetrics), m_fnOnEvent(std::move(onEvent))
{
}

// The load runner and its exchange function hold raw log and metrics pointers, so the threads must
// end while both still exist.
CRunBook::~CRunBook() { CancelAll(); }

std::string CRunBook::StartRepeat(const std::string& bellId, const std::string& kindName,
                                  const AlarmRequest& request, const RepeatPlan& plan)
{
    auto pRun = std::make_shared<Run>();
    pRun->strKind = "repeat";
    pRun->strBell = bellId;
    CServiceMetrics* pMetrics = m_pMetrics;
    // Every alarm of the run is counted in the figures as the single ones are.
    CLoadRunner::ExchangeFn exchange = [pMetrics, kindName](const AlarmRequest& one, CLogList* pLogList) {
        const AlarmResult result = RunAlarmExchange(one, pLogList);
        if (pMetrics != nullptr)
            pMetrics->CountAlarm(kindName, result.bOk, result.durExchange);
        return result;
    };
    // A long run's lines would drown the log; one alarm's lines show as a single alarm's do.
    const bool single = plan.load.durRun.count() == 0 && plan.load.nCount == 1;
    pRun->pLoad = std::make_unique<CLoadRunner>(plan.load, request, plan.cameras, plan.sources,
                                                single ? m_pLog.get() : nullptr, nullptr, exchange);
    // The thread is in place before any other thread can find the run (and cancel or join it).
    std::lock_guard<std::mutex> guard(m_mtxRuns);
    // Both kinds draw on one counter, so ids run like r1, s2, r3. The id is set before the thread
    // starts, which lets the thread read it without a lock.
    pRun->strId = "r" + std::to_string(m_nNextId++);
    Run* pRaw = pRun.get();
    auto onEvent = m_fnOnEvent;
    // The first event may go out before the caller has received the id.
    pRun->hThread = std::thread([pRaw, onEvent] {
        const auto progress = [pRaw, onEvent](const LoadFigures& figures) {
            {
                std::lock_guard<std::mutex> figuresGuard(pRaw->mtxFigures);
                pRaw->figures = figures;
            }
            if (onEvent)
                onEvent(JsonText(Json{{"id", pRaw->strId}, {"state", "running"}, {"figures", FiguresJson(figures)}}));
        };
        const LoadFigures figures = pRaw->pLoad->Run({}, progress);
        {
            std::lock_guard<std::mutex> figuresGuard(pRaw->mtxFigures);
            pRaw->figures = figures;
        }
        // Set after the final figures are stored and before the final event, so a reader who
        // reacts to that event by calling Describe finds the run done.
        pRaw->bDone = true;
        if (onEvent)
            onEvent(JsonText(Json{{"id", pRaw->strId}, {"state", "finished"}, {"figures", FiguresJson(figures)}}));
    });
    m_vecRuns.push_back(pRun);
    PruneLocked();
    return pRun->strId;
}

// Takes over pJob, which must not be null. The step listener is installed before the thread starts
// because the job reads it without a lock.
std::string CRunBook::StartScenario(std::unique_ptr<CScenarioJob> pJob)
{
    auto pRun = std::make_shared<Run>();
    pRun->strKind = "scenario";
    pRun->pScenario = std::move(pJob);
    std::lock_guard<std::mutex> guard(m_mtxRuns);
    pRun->strId = "s" + std::to_string(m_nNextId++);
    Run* pRaw = pRun.get();
    auto onEvent = m_fnOnEvent;
    // Each step's line goes out as it ends, so a reader sees the run's progress.
    if (onEvent)
        pRun->pScenario->SetStepListener([pRaw, onEvent](const std::string& line) {
            onEvent(JsonText(Json{{"id", pRaw->strId}, {"state", "running"}, {"line", line}}));
        });
    pRun->hThread = std::thread([pRaw, onEvent] {
        pRaw->pScenario->Run();
        pRaw->bDone = true;
        if (onEvent)
            onEvent(JsonText(Json{{"id", pRaw->strId},
                                  {"state", "finished"},
                                  {"passed", pRaw->pScenario->Passed()},
                                  {"summary", pRaw->pScenario->Summary()}}));
    });
    m_vecRuns.push_back(pRun);
    PruneLocked();
    return pRun->strId;
}

// Call with m_mtxRuns held. The shared reference keeps the run alive after unlocking, even if
// pruning drops it meanwhile.
std::shared_ptr<CRunBook::Run> CRunBook::FindLocked(const std::string& id) const
{
    for (const auto& pRun : m_vecRuns)
        if (pRun->strId == id)
            return pRun;
    return nullptr;
}

// Running runs are neither counted nor dropped, so the deque can be longer than the limit. With a
// limit of 2 and the runs done, running, done, done, the count is 3: the first is erased and the
// loop stops at 2.
void CRunBook::PruneLocked()
{
    size_t finished = 0;
    for (const auto& pRun : m_vecRuns)
        finished += pRun->bDone ? 1 : 0;
    for (auto it = m_vecRuns.begin(); it != m_vecRuns.end() && finished > kMaxKeptRuns;) {
        if ((*it)->bDone) {
            it = m_vecRuns.erase(it); // its thread has ended; the destructor joins it
            --finished;
        } else {
            ++it;
        }
    }
}

Json CRunBook::Describe(const std::string& id) const
{
    std::shared_ptr<Run> pRun;
    {
        std::lock_guard<std::mutex> guard(m_mtxRuns);
        pRun = FindLocked(id);
    }
    if (!pRun)
        return nullptr;
    // Read once, so the state and the results in one answer agree even if the run ends meanwhile.
    // A cancelled run still shows as running until its thread is done.
    const bool done = pRun->bDone;
    const char* state = !done ? "running" : pRun->bCancelled ? "cancelled" : "finished";
    Json view{{"id", pRun->strId}, {"kind", pRun->strKind}, {"state", state}};
    if (pRun->strKind == "repeat") {
        view["bell"] = pRun->strBell;
        // While it runs, the engine's own snapshot; at the end, the final figures.
        view["figures"] = FiguresJson(done ? [&] {
            std::lock_guard<std::mutex> guard(pRun->mtxFigures);
            return pRun->figures;
        }() : pRun->pLoad->Snapshot());
        return view;
    }
    view["lines"] = pRun->pScenario->StepLines();
    if (done) {
        view["passed"] = pRun->pScenario->Passed();
        view["summary"] = pRun->pScenario->Summary();
        Json report = Json::array();
        const std::string lines = pRun->pScenario->JsonLinesReport();
        size_t start = 0;
        // Splits the report into lines and skips those that do not parse. For "1\n23" the first
        // pass takes "1" and moves start to 2; the second finds no newline, and substr cuts the
        // oversized length to give "23". The break is needed there, as npos + 1 wraps to 0 and
        // would start over.
        while (start < lines.size()) {
            const size_t end = lines.find('\n', start);
            const Json item = Json::parse(lines.substr(start, end - start), nullptr, false);
            if (!item.is_discarded())
                report.push_back(item);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        view["report"] = std::move(report);
    }
    return view;
}

// When it returns false, xml is left untouched.
bool CRunBook::JUnit(const std::string& id, std::string& xml) const
{
    std::shared_ptr<Run> pRun;
    {
        std::lock_guard<std::mutex> guard(m_mtxRuns);
        pRun = FindLocked(id);
    }
    if (!pRun || pRun->strKind != "scenario")
        return false;
    xml = pRun->bDone ? pRun->pScenario->JUnitReport() : std::string();
    return true;
}

// Only asks and does not wait for the thread. A run already done keeps its state, and the answer
// is still true.
bool CRunBook::Cancel(const std::string& id)
{
    std::shared_ptr<Run> pRun;
    {
        std::lock_guard<std::mutex> guard(m_mtxRuns);
        pRun = FindLocked(id);
    }
    if (!pRun)
        return false;
    if (!pRun->bDone) {
        // Set before the engine is told to stop, so a run that ends because of this request
        // already reads as cancelled.
        pRun->bCancelled = true;
        if (pRun->pLoad)
            pRun->pLoad->RequestStop();
        if (pRun->pScenario)
            pRun->pScenario->Cancel();
    }
    return true;
}

// Works on a copy because Cancel locks m_mtxRuns itself, and locking it twice on one thread would
// deadlock. All runs are asked to stop before the first join, so they wind down side by side. A
// joined thread is no longer joinable, so the destructor's later call passes over it.
void CRunBook::CancelAll()
{
    std::deque<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> guard(m_mtxRuns);
        runs = m_vecRuns;
    }
    for (const auto& pRun : runs)
        Cancel(pRun->strId);
    for (const auto& pRun : runs)
        if (pRun->hThread.joinable())
            pRun->hThread.join();
}
