/*
 * Turns one send step into alarms and judges what came of them. RunSendStep is the way in: a plain
 * step becomes one AlarmRequest run by RunAlarmExchange, while a repeated step hands its request
 * to CLoadRunner and works from the LoadFigures that come back. Both paths fill the caller's
 * StepResult alike, with what was expected, what was seen and the outcome, and set a failure type
 * only when the step failed. Answers and failure reasons are converted to UTF-8 on the way into
 * the result.
 */
#include "scenario/run/send_step.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "alarm/alarm_exchange.h"
#include "config/default_settings.h"
#include "config/encoding.h"
#include "emulators/log_target.h"
#include "faults/fault_plan.h"
#include "load/load_figures.h"
#include "load/load_runner.h"
#include "scenario/read/duration.h"

namespace {

// The password for the HTTP bell, read from the environment only.
std::string PasswordFor(const SendSpec& sendStep)
{
    // An empty strPasswordEnv means the step named no variable, so the shared one is looked up.
    const char* variable = sendStep.strPasswordEnv.empty() ? kScenarioPasswordVariable
                                                       : sendStep.strPasswordEnv.c_str();
    const char* value = std::getenv(variable);
    // A variable the step names itself counts even when it is set but empty, so a step can send an
    // empty password. The shared variable counts only when it holds text; set but empty, it falls
    // through to the default like an unset one.
    if (value != nullptr && (*value != '\0' || !sendStep.strPasswordEnv.empty()))
        return Utf8ToAnsi(value);
    return kDefaultHttpPassword;
}

AlarmRequest BuildRequest(const SendSpec& sendStep)
{
    AlarmRequest request;
    request.eKind = sendStep.eKind;
    request.strHost = Utf8ToAnsi(sendStep.strHost);
    request.nPort = sendStep.nPort;
    request.strCamera = Utf8ToAnsi(sendStep.strCamera);
    request.strSource = sendStep.strSource;
    request.eAnswerWait = sendStep.eAnswerWait;
    // The request carries the step's own plan, which is why the callers can read the applied count
    // and the seed through sendStep once the alarms have run.
    request.pFaults = sendStep.pFaults;
    // For other kinds these fields keep the defaults of AlarmRequest, and the environment is not
    // read.
    if (request.eKind == EAlarmKind::Http) {
        // The reader filled in every default; only the password is looked up now, so it never
        // sits in the model.
        request.strLogin = Utf8ToAnsi(sendStep.strLogin);
        request.strPassword = PasswordFor(sendStep);
        request.strDeviceId = Utf8ToAnsi(sendStep.strDeviceId);
        request.strTerminalKey = Utf8ToAnsi(sendStep.strTerminalKey);
        request.strTerminalName = Utf8ToAnsi(sendStep.strTerminalName);
        request.strPreset = Utf8ToAnsi(sendStep.strPreset);
        request.strDescription = Utf8ToAnsi(sendStep.strDescription);
        request.nEventType = sendStep.nEventType;
        request.bTls = sendStep.bTls;
        request.bInsecure = sendStep.bInsecure;
        request.strCaCertFile = sendStep.strCaCertFile;
    }
    return request;
}

// Passes on the first kMaxRepeatedStepLogLines lines of a repeated step and counts the rest, so
// a million alarms never fill memory or the reports. Any thread.
class CBoundedLog : public CLogList {
public:
    explicit CBoundedLog(CLogList* pSink) : m_pSink(pSink) {}

    void AddLine(const std::string& line) override
    {
        // fetch_add returns the count before this line, so each concurrent caller gets its own
        // number. With a limit of 3, the callers that get 0, 1 and 2 pass and the one that gets 3
        // does not. Lines count even without a sink.
        if (m_nSeen.fetch_add(1) < kMaxRepeatedStepLogLines) {
            if (m_pSink != nullptr)
                m_pSink->AddLine(line);
        }
    }

    uint64_t LeftOut() const
    {
        const uint64_t seen = m_nSeen.load();
        // The comparison keeps the unsigned subtraction from wrapping: with a limit of 3, 5 lines
        // seen give 2 left out, and 2 seen give 0.
        return seen > kMaxRepeatedStepLogLines ? seen - kMaxRepeatedStepLogLines : 0;
    }

private:
    CLogList* m_pSink;
    std::atomic<uint64_t> m_nSeen{0};
};

// Values are compared exactly, without tolerance. A comparison outside the four cases counts as
// not held, so the bound fails instead of passing unnoticed.
template <typename T>
bool Holds(EFigureCompare compare, T seen, T limit)
{
    switch (compare) {
    case EFigureCompare::AtLeast: return seen >= limit;
    case EFigureCompare::Above: return seen > limit;
    case EFigureCompare::AtMost: return seen <= limit;
    case EFigureCompare::Below: return seen < limit;
    }
    return false;
}

// Max and SuccessRate both end at the maximum latency. SuccessRate is no latency, so the caller
// must handle it before calling this.
std::chrono::nanoseconds LatencyFigure(const LoadFigures& figures, EBoundFigure figure)
{
    switch (figure) {
    case EBoundFigure::P50:
        return figures.durLatencyP50;
    case EBoundFigure::P90:
        return figures.durLatencyP90;
    case EBoundFigure::P99:
        return figures.durLatencyP99;
    case EBoundFigure::SuccessRate:
    case EBoundFigure::Max:
        break;
    }
    return figures.durLatencyMax;
}

// The figures as the reports list them, typed; a latency is left empty without a succeeded
// alarm, so no report shows a fast-looking 0.
std::vector<StepFigure> Figures(const LoadFigures& figures)
{
    const auto time = [&figures](std::string name, std::chrono::nanoseconds value) {
        return TimeFigure(std::move(name), figures.nSucceeded != 0
                                               ? std::optional<std::chrono::nanoseconds>(value)
                                               : std::nullopt);
    };
    std::vector<StepFigure> out = {CountFigure("started", figures.nStarted),
                                   CountFigure("succeeded", figures.nSucceeded),
                                   CountFigure("failed", figures.nFailed)};
    // Each failure reason gets its own row right after the total, so the number of rows varies
    // from run to run.
    for (const FailureCount& failure : figures.vecFailures)
        out.push_back(CountFigure("failed " + AnsiToUtf8(failure.strReason), failure.nCount));
    out.insert(out.end(), {FractionFigure("success_rate", figures.SuccessRate()),
                           PerSecondFigure("achieved_rate_per_s", figures.nAchievedRate),
                           time("p50_ms", figures.durLatencyP50),
                           time("p90_ms", figures.durLatencyP90),
                           time("p99_ms", figures.durLatencyP99),
                           time("max_ms", figures.durLatencyMax)});
    if (figures.bAnswerLatency)
        out.insert(out.end(), {time("exchange_p50_ms", figures.durExchangeP50),
                               time("exchange_p90_ms", figures.durExchangeP90),
                               time("exchange_p99_ms", figures.durExchangeP99),
                               time("exchange_max_ms", figures.durExchangeMax)});
    out.push_back(CountFigure("late_starts", figures.nLateStarts));
    return out;
}

// The faults a repeated step's plan applied: each of its faults with the number of alarms the
// plan faulted during the step (appliedBefore: the plan's count when the step began).
void NoteRepeatedFaults(const SendSpec& sendStep, uint64_t appliedBefore, StepResult& result)
{
    if (!sendStep.pFaults)
        return;
    // The plan's count runs on across uses, so only the difference belongs to this step: 40 before
    // and 55 after make 15. When it is 0, neither faults nor seed are noted.
    const uint64_t applied = sendStep.pFaults->Applied() - appliedBefore;
    if (applied == 0)
        return;
    // The count is per plan, not per fault: a plan of two faults that hit 15 alarms gives two
    // entries of 15 each.
    for (const ParsedFault& fault : sendStep.pFaults->Faults())
        result.vecFaults.push_back({DescribeFault(fault), applied});
    result.nFaultSeed = sendStep.pFaults->Seed();
}

// Runs the step's alarms through the load engine and checks the figures it bounds.
void RunRepeatedSendStep(const SendSpec& sendStep, CLogList* pLogList, StepResult& result,
                         const std::atomic<bool>* pCancel)
{
    CBoundedLog log(pLogList);
    // The runner is given a pointer to log, so log is declared first and destroyed last.
    CLoadRunner runner(sendStep.repeat.load, BuildRequest(sendStep), sendStep.repeat.cameras,
                       sendStep.repeat.sources, &log);
    CLoadRunner::StopQueryFn stopQuery;
    if (pCancel != nullptr)
        stopQuery = [pCancel] { return pCancel->load(); };
    // Must be read before Run, or this step's own faults would be subtracted as well.
    const uint64_t appliedBefore = sendStep.pFaults ? sendStep.pFaults->Applied() : 0;
    const LoadFigures figures = runner.Run(stopQuery);
    NoteRepeatedFaults(sendStep, appliedBefore, result);
    // Read after Run, and sent straight to pLogList because log is past its limit by now and would
    // swallow this line too.
    if (log.LeftOut() != 0 && pLogList != nullptr)
        pLogList->AddLine("(" + std::to_string(log.LeftOut()) + " more alarm log lines left out)");
    result.vecFigures = Figures(figures);
    if (figures.nSucceeded != 0)
        for (const LatencyBin& bin : figures.vecLatencyBins)
            result.vecLatencyHistogram.push_back(
                StepLatencyBin{std::chrono::nanoseconds(static_cast<int64_t>(bin.nUpToNs)), bin.nCount});

    const SendExpectation& expect = sendStep.expect;
    result.expected.eWhat = EStepExpected::RepeatedSend;
    result.expected.send = expect;
    result.seen.eWhat = EStepSeen::Figures;
    FiguresObservation& seen = result.seen.figures;
    seen.nSucceeded = figures.nSucceeded;
    seen.nFinished = figures.nFinished;
    bool failed = false;
    seen.bEveryAlarm = true;
    // A single success_rate bound switches the every-alarm check off; latency bounds leave it on.
    for (const FigureBound& bound : expect.vecFigures)
        seen.bEveryAlarm = seen.bEveryAlarm && bound.eFigure != EBoundFigure::SuccessRate;
    // Without a success_rate bound, ok says whether every alarm succeeds (or every one fails).
    if (seen.bEveryAlarm) {
        // When success is expected, at least one alarm must have finished, so a run cancelled
        // before that does not pass merely for having no failures. With 10 finished and 1 failed,
        // the check does not hold.
        seen.bEveryAlarmHolds = expect.bOk ? figures.nFailed == 0 && figures.nFinished > 0
                                           : figures.nSucceeded == 0;
        failed = !seen.bEveryAlarmHolds;
    }
    // The loop goes on after a bound fails, so the reports can show what each bound came to.
    for (const FigureBound& bound : expect.vecFigures) {
        FigureBoundObservation observed;
        observed.bound = bound;
        if (bound.eFigure == EBoundFigure::SuccessRate) {
            // The rate is a fraction and the bound a percentage: 0.75 becomes 75 and meets "at
            // least 75" but not "above 75".
            observed.nSeenPercent = figures.SuccessRate() * 100.0;
            observed.bHolds = figures.nFinished > 0 && Holds(bound.eCompare, observed.nSeenPercent, bound.nPercent);
        } else {
            const std::chrono::nanoseconds value = LatencyFigure(figures, bound.eFigure);
            // Without a succeeded alarm there is no latency to judge, so the bound fails whatever
            // its limit, and optSeen stays empty.
            observed.bHolds = figures.nSucceeded > 0 && Holds(bound.eCompare, value, bound.durLimit);
            if (figures.nSucceeded > 0)
                observed.optSeen = value;
        }
        failed = failed || !observed.bHolds;
        seen.vecBounds.push_back(std::move(observed));
    }
    for (const FailureCount& failure : figures.vecFailures)
        seen.vecFailures.emplace_back(AnsiToUtf8(failure.strReason), failure.nCount);
    seen.bFailed = failed;
    result.eOutcome = failed ? EStepOutcome::Failed : EStepOutcome::Passed;
    if (failed)
        result.strFailureType = "figures";
}

} // namespace

void RunSendStep(const SendSpec& sendStep, CLogList* pLogList, StepResult& result,
                 const std::atomic<bool>* pCancel)
{
    if (sendStep.repeat.bRepeated) {
        RunRepeatedSendStep(sendStep, pLogList, result, pCancel);
        return;
    }
    AlarmRequest request = BuildRequest(sendStep);
    // The flag is read through the caller's pointer each time the query is called, so it must stay
    // alive until the exchange returns.
    if (pCancel != nullptr)
        request.fnStopQuery = [pCancel] { return pCancel->load(); };
    const AlarmResult alarm = RunAlarmExchange(request, pLogList);
    for (const std::string& fault : alarm.vecFaultsApplied)
        result.vecFaults.push_back({fault, 1});
    // Relies on applied faults coming from the step's own plan, the only one BuildRequest passes
    // on; pFaults is not tested here.
    if (!alarm.vecFaultsApplied.empty())
        result.nFaultSeed = sendStep.pFaults->Seed();
    const SendExpectation& expect = sendStep.expect;
    const std::string answer = AnsiToUtf8(alarm.strAnswer);
    result.expected.eWhat = EStepExpected::Send;
    result.expected.send = expect;
    result.seen.eWhat = EStepSeen::Alarm;
    AlarmObservation& seen = result.seen.alarm;
    seen.bOk = alarm.bOk;
    seen.strFailure = alarm.bOk ? std::string() : AlarmFailureName(alarm.eFailure);
    seen.strFailureDetail = AnsiToUtf8(alarm.strFailureDetail);
    seen.nHttpStatus = alarm.nHttpStatus;
    seen.strAnswer = answer;
    seen.bAnswerLatency = WaitsForAnswer(request.eKind);
    seen.durLatency = alarm.durLatency;
    seen.durExchange = alarm.durExchange;
    result.eOutcome = EStepOutcome::Passed;
    // The first check that does not hold names the failure type, so a wrong answer that also came
    // too late is reported as "expectation". An alarm that failed as expected still goes through
    // the answer, status and latency checks. A status of 0 in the step means it is not checked,
    // and a latency equal to the limit passes.
    if (alarm.bOk != expect.bOk) {
        result.eOutcome = EStepOutcome::Failed;
        result.strFailureType = "exchange";
    } else if ((expect.optAnswerContains && answer.find(*expect.optAnswerContains) == std::string::npos) ||
               (expect.nStatus != 0 && alarm.nHttpStatus != expect.nStatus)) {
        result.eOutcome = EStepOutcome::Failed;
        result.strFailureType = "expectation";
    } else if (expect.optMaxLatency && alarm.durLatency > *expect.optMaxLatency) {
        result.eOutcome = EStepOutcome::Failed;
        result.strFailureType = "latency";
    }
}
