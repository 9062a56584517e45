/*
 * Turns two typed camera numbers into a range, runs one repeated alarm on a worker thread and
 * words its outcome. The worker's job is Run, which stays in the CLoadRunner until the repeat ends
 * and then logs the summary. Stop reaches the same runner through the worker's cancel action, and
 * Figures reads its snapshot meanwhile.
 */
#include "app/repeat_run.h"


#include "config/format.h"
#include "emulators/log_target.h"
#include "load/load_runner.h"

namespace {

// Keeps the fraction: 1,500,000 ns gives 1.5, where a cast to whole milliseconds would give 1.
double Milliseconds(std::chrono::nanoseconds value)
{
    return std::chrono::duration<double, std::milli>(value).count();
}

} // namespace

bool ReadRepeatCameraRange(EAlarmKind kind, const std::string& first, const std::string& last,
                           CameraRange& range, std::string& error)
{
    const std::string text = first + "-" + last;
    RepeatFields fields;
    fields.strCamera = text;
    fields.bNumberCamera = IsNumberCameraKind(kind);
    RepeatPlan plan;
    std::vector<RepeatProblem> problems;
    // An empty end skips the builder, so problems stays empty and the check on built below words
    // the error.
    const bool built = !first.empty() && !last.empty() && BuildRepeatPlan(fields, "", plan, problems);
    if (!problems.empty()) {
        error = problems.front().strText;
        return false;
    }
    // A plan that builds without being a range is refused too; the caller's range is written only
    // on success.
    if (!built || !plan.cameras.bRange) {
        error = "camera range '" + text + "' needs a first and a last number";
        return false;
    }
    range = plan.cameras;
    return true;
}

std::string CRepeatRun::SummaryMessage(const LoadFigures& figures)
{
    // Without a success there is no latency: "-" rather than a fast-looking 0.
    const auto pair = [&figures](std::chrono::nanoseconds p50, std::chrono::nanoseconds p99) {
        if (figures.nSucceeded == 0)
            return std::string("p50 -, p99 -");
        return FormatString("p50 %.1f ms, p99 %.1f ms", Milliseconds(p50), Milliseconds(p99));
    };
    // The casts give %llu exactly the type it reads, whatever integer type the counters have.
    std::string text = FormatString("Repeat %s: %llu sent, %llu succeeded, %llu failed; ",
                                    figures.bStopped ? "stopped" : "finished",
                                    static_cast<unsigned long long>(figures.nStarted),
                                    static_cast<unsigned long long>(figures.nSucceeded),
                                    static_cast<unsigned long long>(figures.nFailed));
    // For the kinds that wait for an answer the latency is the VMS's; the exchange holds the
    // bell's own waits and is shown apart.
    if (figures.bAnswerLatency)
        text += "latency " + pair(figures.durLatencyP50, figures.durLatencyP99) + "; exchange " +
                pair(figures.durExchangeP50, figures.durExchangeP99) + ".";
    else
        text += pair(figures.durLatencyP50, figures.durLatencyP99) + ".";
    return text;
}

CRepeatRun::CRepeatRun(const AlarmRequest& request, const RepeatPlan& plan, CLogList* pLogList,
                       ProgressFn onProgress, std::function<void()> onFinished)
    : m_pLogList(pLogList), m_fnOnProgress(std::move(onProgress)),
      m_hWorker("repeat", [this] { Run(); }, [this] { m_pRunner->RequestStop(); }, std::move(onFinished))
{
    // The worker's actions reach m_pRunner through this only when they are called, so it is early
    // enough to make the runner here, before Start or Stop can be used.
    m_pRunner = std::make_unique<CLoadRunner>(plan.load, request, plan.cameras, plan.sources, pLogList);
}

CRepeatRun::~CRepeatRun()
{
    // Stop comes first, or Join would wait for all the alarms still to be sent.
    Stop();
    Join();
}

void CRepeatRun::Start()
{
    m_hWorker.Start();
}

void CRepeatRun::Stop()
{
    m_hWorker.Cancel();
}

void CRepeatRun::Join()
{
    m_hWorker.Join();
}

LoadFigures CRepeatRun::Figures() const
{
    return m_pRunner->Snapshot();
}

void CRepeatRun::Run()
{
    const LoadFigures figures = m_pRunner->Run({}, m_fnOnProgress);
    if (m_pLogList != nullptr)
        m_pLogList->AddLine(MakeLogLine(SummaryMessage(figures)));
}
