/*
 * Drives a scenario from server start to server stop on the calling thread, turning each step into
 * one result. Run fills a copy of the step with the values known so far, RunStep hands it to the
 * code for its kind, and the captures of a passed step feed the steps after it. Sends and pushes
 * move a mark in every server's journal; expectations search behind that mark and remember which
 * entries they took. Cancel works from another thread through an atomic flag, which every wait
 * here checks, and a wake-up for whichever wait is in progress.
 */
#include "scenario/run/scenario_runner.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include "emulators/newsol_server.h"
#include "emulators/server_journal.h"
#include "faults/fault_plan.h"
#include "http/text_case.h"
#include "net/net_tap.h"
#include "scenario/read/duration.h"
#include "scenario/run/http_step.h"
#include "scenario/run/run_values.h"
#include "scenario/run/scenario_servers.h"
#include "scenario/run/send_step.h"
#include "scenario/run/server_expectations.h"
#include "scenario/run/step_log.h"

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// What one run keeps between steps.
struct CScenarioRunner::RunState {
    explicit RunState(CLogList* pSink) : log(pSink) {}

    // Declared before the servers, so it is destroyed after them: they log into it for as long as
    // they live.
    CStepLog log;
    CScenarioServers servers;
    const Scenario* pScenario = nullptr;
    // Per server: the last journal entry recorded before the most recent send or push step
    // began; expectations look only at later entries.
    std::vector<uint64_t> vecMarks;
    // Per server: entries after the mark that an expectation already took. Entries at or before
    // the mark can never be looked at again, so they are forgotten when the mark moves; this keeps
    // the set as small as what one stretch between two sends recorded.
    std::vector<std::set<uint64_t>> vecConsumed;
    // True once a send or push has begun; it only tells the report whether the listed entries
    // count from such a step or from the start of the run.
    bool bAnyMark = false;
    // What the HTTP steps so far captured, by name.
    ScenarioVariables mapCaptured;
};

CScenarioRunner::CScenarioRunner(ScenarioRunOptions options) : m_options(std::move(options)) {}

void CScenarioRunner::Cancel()
{
    // The flag is set before the lock is taken. A waiter that still saw it false under the lock is
    // asleep by the time the lock is free here, so the notification reaches it. Run does not clear
    // the flag, so later runs of this runner skip their steps too.
    m_bCancel.store(true);
    std::lock_guard<std::mutex> guard(m_mtxWait);
    if (m_pWaitingOn != nullptr)
        m_pWaitingOn->Notify();
    m_cvCancelled.notify_all();
}

bool CScenarioRunner::Selected(const ScenarioStep& step) const
{
    // With strOnly "alarm", a step named "Send ALARM 1" is selected.
    return m_options.strOnly.empty() ||
           ToLowerAscii(step.strName).find(ToLowerAscii(m_options.strOnly)) != std::string::npos;
}

ScenarioResult CScenarioRunner::Run(const Scenario& scenario)
{
    ScenarioResult result;
    result.strName = scenario.strName;
    result.strFile = scenario.strFile;
    result.tpStarted = std::chrono::system_clock::now();

    RunState state(m_options.pLogSink);
    state.pScenario = &scenario;
    // The callback sees the result before it is moved into the list, so the front end and the
    // returned list get the same content.
    const auto report = [&](StepResult step) {
        if (m_options.fnOnStepDone)
            m_options.fnOnStepDone(step);
        result.vecSteps.push_back(std::move(step));
    };

    const Clock::time_point startedServers = Clock::now();
    std::string problem;
    if (!state.servers.StartAll(scenario.vecServers, state.log, problem)) {
        StepResult failed;
        failed.strName = "start servers";
        failed.strKind = "servers";
        failed.eOutcome = EStepOutcome::Error;
        failed.strFailureType = "server";
        failed.expected.eWhat = EStepExpected::ServersListening;
        failed.seen.eWhat = EStepSeen::Text;
        failed.seen.strText = problem;
        // Servers started before the failing one are still running. They are stopped before the
        // log lines are taken, so what they log while stopping lands in this step.
        state.servers.StopAll();
        failed.durStep = Clock::now() - startedServers;
        failed.vecLogLines = state.log.TakeLines(failed.nDroppedLogLines);
        report(std::move(failed));
        return result;
    }
    if (m_options.fnOnServersListening)
        m_options.fnOnServersListening(state.servers.ListenPorts());
    // Mark 0 lets expectations ahead of the first send or push see everything recorded since the
    // servers started.
    state.vecMarks.assign(scenario.vecServers.size(), 0);
    state.vecConsumed.assign(scenario.vecServers.size(), {});

    for (const ScenarioStep& step : scenario.vecSteps) {
        StepResult stepResult;
        stepResult.strName = step.strName;
        stepResult.strKind = ScenarioStepKindName(step.eKind);
        stepResult.strFile = step.pos.strFile;
        stepResult.nLine = step.pos.nLine;
        // Checked for each step, so a cancelled run still reports one result per step. When a step
        // is both cancelled and not selected, the cancellation is given as the reason.
        if (m_bCancel.load() || !Selected(step)) {
            stepResult.eOutcome = EStepOutcome::Skipped;
            stepResult.seen.eWhat = m_bCancel.load() ? EStepSeen::Cancelled : EStepSeen::NotSelected;
            report(std::move(stepResult));
            continue;
        }
        // A capture marks where each step's exchange starts, whichever side starts it.
        if (IsNetTapInstalled())
            NetTapCommentNextAnyThread("step: " + step.strName);
        const Clock::time_point started = Clock::now();
        // The values known only now (captures, built-ins) go into the keys kept as templates.
        ScenarioStep filled = step;
        std::string unfilled;
        // Called only if a text refers to a value. ${run_started} is the same in every step, while
        // ${step_started} is the moment of this call.
        const auto values = [&] {
            return WithBuiltInValues(state.mapCaptured, result.tpStarted, std::chrono::system_clock::now());
        };
        if (!ExpandRunTexts(filled, values, unfilled)) {
            stepResult.eOutcome = EStepOutcome::Error;
            stepResult.strFailureType = "variable";
            stepResult.expected.eWhat = EStepExpected::StepValues;
            stepResult.seen.eWhat = EStepSeen::Text;
            stepResult.seen.strText = unfilled;
        } else {
            RunStep(state, filled, stepResult);
        }
        // Captures of a step that did not pass are dropped, so a later reference to them finds no
        // value unless an earlier step captured the same name. A repeated name takes the newest
        // value.
        if (stepResult.eOutcome == EStepOutcome::Passed)
            for (const CapturedValue& value : stepResult.vecCaptures)
                state.mapCaptured[value.strName] = value.strValue;
        stepResult.durStep = Clock::now() - started;
        // Taking the lines empties the step's share of the log, so this comes after the step's
        // work and before the next step begins.
        stepResult.vecLogLines = state.log.TakeLines(stepResult.nDroppedLogLines);
        report(std::move(stepResult));
    }
    state.servers.StopAll();
    return result;
}

void CScenarioRunner::RunStep(RunState& state, const ScenarioStep& step, StepResult& result)
{
    // A send or a push starts a new stretch: what the servers recorded before it began cannot
    // meet a later expectation.
    if (step.eKind == EScenarioStepKind::Send || step.eKind == EScenarioStepKind::Push) {
        // Every server's mark moves, not just the target's, and before the exchange starts, so an
        // answer to it cannot fall behind the mark. If LastSeq is 12, taken entries 9 and 11 are
        // forgotten and only 13 onward can match.
        for (size_t i = 0; i < state.servers.Count(); ++i) {
            state.vecMarks[i] = state.servers.Journal(i).LastSeq();
            std::set<uint64_t>& used = state.vecConsumed[i];
            used.erase(used.begin(), used.upper_bound(state.vecMarks[i]));
        }
        state.bAnyMark = true;
    }
    switch (step.eKind) {
    case EScenarioStepKind::Send:
        // The flag is passed on so that an exchange in progress can notice a cancellation.
        RunSendStep(step.send, &state.log, result, &m_bCancel);
        return;
    case EScenarioStepKind::Push: {
        const int32_t camera = step.server.optCamera.value_or(0); // the reader requires it
        result.expected.eWhat = EStepExpected::Push;
        result.expected.server = step.server;
        NewSolPushOutcome pushed;
        // Port 0, for a step that names none, pushes on every port of the server.
        if (!state.servers.Push(step.server.nServer, camera, step.server.optPort.value_or(0), pushed)) {
            // The reader lets only ports of the server's range through; kept for safety.
            result.seen.eWhat = EStepSeen::NoBell;
            result.seen.strServer = step.server.strServer;
            result.strFailureType = "server";
            result.eOutcome = EStepOutcome::Error;
            return;
        }
        // The bell logs each client it closed as too slow into this step's lines.
        result.seen.eWhat = EStepSeen::Pushed;
        result.seen.nQueued = pushed.nQueued;
        result.seen.nTooSlow = pushed.nTooSlow;
        result.vecFigures = {CountFigure("queued_clients", pushed.nQueued),
                          CountFigure("too_slow_clients", pushed.nTooSlow)};
        // The push passes even when 0 clients were queued; whether anyone received it is for a
        // later expectation to judge.
        result.eOutcome = EStepOutcome::Passed;
        return;
    }
    case EScenarioStepKind::Wait:
        RunWaitStep(step, result);
        return;
    case EScenarioStepKind::Http:
        RunHttpStep(step.http, result, [this](std::chrono::milliseconds pause) {
            std::unique_lock<std::mutex> lock(m_mtxWait);
            // wait_for gives true when the flag ended the wait, so the negation matches PauseFn:
            // true after the full pause, false at once on cancellation.
            return !m_cvCancelled.wait_for(lock, pause, [this] { return m_bCancel.load(); });
        }, &state.log, m_options.fnWordCheck);
        return;
    case EScenarioStepKind::ServerFault: {
        // A step without a plan clears the server's faults; it then reports "none" and seed 0.
        const std::string armed = step.pServerFaults ? step.pServerFaults->Describe() : "none";
        result.expected.eWhat = EStepExpected::ServerFaults;
        result.expected.server = step.server;
        result.expected.strArmed = armed;
        if (!state.servers.SetFaults(step.server.nServer, step.pServerFaults)) {
            result.seen.eWhat = EStepSeen::NoServer; // the reader checks the name
            result.seen.strServer = step.server.strServer;
            result.strFailureType = "server";
            result.eOutcome = EStepOutcome::Error;
            return;
        }
        result.seen.eWhat = step.pServerFaults ? EStepSeen::FaultsArmed : EStepSeen::FaultsCleared;
        result.seen.strArmed = armed;
        result.seen.nSeed = step.pServerFaults ? step.pServerFaults->Seed() : 0;
        result.eOutcome = EStepOutcome::Passed;
        return;
    }
    case EScenarioStepKind::ExpectClients:
    case EScenarioStepKind::ExpectFrame:
    case EScenarioStepKind::ExpectRequest:
        RunServerExpectation(state, step, result);
        return;
    }
}

void CScenarioRunner::RunWaitStep(const ScenarioStep& step, StepResult& result)
{
    result.expected.eWhat = EStepExpected::Pause;
    result.expected.durPause = step.durWait;
    std::unique_lock<std::mutex> lock(m_mtxWait);
    // The condition is checked before sleeping and after each wake-up, so an earlier cancellation
    // ends the wait at once and a stray wake-up does not shorten it.
    const bool cancelled = m_cvCancelled.wait_for(lock, step.durWait, [this] { return m_bCancel.load(); });
    if (cancelled) {
        result.eOutcome = EStepOutcome::Error;
        result.strFailureType = "cancelled";
        result.seen.eWhat = EStepSeen::Cancelled;
        return;
    }
    result.seen.eWhat = EStepSeen::Waited;
    result.eOutcome = EStepOutcome::Passed;
}

// Registers the journal so Cancel can wake this wait. A cancellation before the registration is
// caught by the flag in the condition, a later one by Notify.
bool CScenarioRunner::WaitOnJournal(CServerJournal& journal, const std::function<bool()>& condition,
                                    std::chrono::milliseconds timeout)
{
    {
        std::lock_guard<std::mutex> guard(m_mtxWait);
        m_pWaitingOn = &journal;
    }
    // m_mtxWait is not held here; otherwise Cancel would block on it until the wait was over.
    const bool met = journal.WaitUntil([&] { return m_bCancel.load() || condition(); }, timeout);
    {
        std::lock_guard<std::mutex> guard(m_mtxWait);
        m_pWaitingOn = nullptr;
    }
    // Cancellation wins even when the condition held as well, so the caller treats the step as
    // cancelled.
    return met && !m_bCancel.load();
}

// Waits for a client count or for a matching journal entry, then sorts the outcome into passed,
// cancelled or timed out. Client counts look at who is connected now, so marks and taken entries
// play no part in them.
void CScenarioRunner::RunServerExpectation(RunState& state, const ScenarioStep& step, StepResult& result)
{
    const ServerStepSpec& serverStep = step.server;
    CServerJournal& journal = state.servers.Journal(serverStep.nServer);
    result.expected.eWhat = EStepExpected::ServerEvent;
    result.expected.server = serverStep;
    result.expected.eServerKind = step.eKind;
    bool met = false;
    const uint16_t port = serverStep.optPort.value_or(0);
    // Reports of a server of many ports say which port saw each event.
    const bool withPort = state.pScenario->vecServers.at(serverStep.nServer).nPortCount > 1;
    if (step.eKind == EScenarioStepKind::ExpectClients) {
        const CScenarioServers& servers = state.servers;
        const size_t wanted = static_cast<size_t>(serverStep.nCount);
        met = WaitOnJournal(
            journal, [&] { return servers.ClientCount(serverStep.nServer, port) >= wanted; },
            serverStep.durWithin);
        // Read again after the wait, so the reported count also exists after a time-out and may
        // differ from the one that ended the wait.
        const size_t count = servers.ClientCount(serverStep.nServer, port);
        result.seen.eWhat = EStepSeen::Clients;
        result.seen.nClients = count;
    } else {
        const uint64_t mark = state.vecMarks[serverStep.nServer];
        std::set<uint64_t>& used = state.vecConsumed[serverStep.nServer];
        const bool frames = step.eKind == EScenarioStepKind::ExpectFrame;
        uint64_t found = 0;
        ServerEvent matched;
        // Runs at each check of the wait and takes the earliest matching entry not yet used. Two
        // identical expectations therefore need two entries: if 13 and 15 match, the first step
        // takes 13 and the second 15.
        const auto matches = [&] {
            for (ServerEvent& event : journal.EventsAfter(mark)) {
                if (used.count(event.nSeq) != 0)
                    continue;
                if (frames ? FrameMatches(event, serverStep) : RequestMatches(event, serverStep)) {
                    found = event.nSeq;
                    matched = std::move(event);
                    return true;
                }
            }
            return false;
        };
        met = WaitOnJournal(journal, matches, serverStep.durWithin) && found != 0;
        if (met) {
            // Marked as taken only once the wait has succeeded, so a match found during a
            // cancellation is not used up.
            used.insert(found);
            result.seen.eWhat = EStepSeen::Matched;
            result.seen.vecEvents.push_back(std::move(matched));
        } else {
            // What the server recorded instead: how many of the kind waited for, the first few.
            result.seen.eWhat = EStepSeen::Recorded;
            result.seen.eEventKind = frames ? EServerEventKind::FrameReceived : EServerEventKind::RequestReceived;
            for (ServerEvent& event : journal.EventsAfter(mark)) {
                if (event.eKind != result.seen.eEventKind)
                    continue;
                // Every entry of the kind is counted, but only the first kMaxListedEvents are
                // kept: with a limit of 3, five entries would give a count of 5 and a list of 3.
                if (++result.seen.nRecorded <= kMaxListedEvents)
                    result.seen.vecEvents.push_back(std::move(event));
            }
            result.seen.nConsumed = used.size();
            result.seen.bSinceSend = state.bAnyMark;
        }
        result.seen.bWithPort = withPort;
    }
    if (met) {
        result.eOutcome = EStepOutcome::Passed;
    } else if (m_bCancel.load()) {
        result.eOutcome = EStepOutcome::Error;
        result.strFailureType = "cancelled";
        result.seen = StepSeen();
        result.seen.eWhat = EStepSeen::Cancelled;
    } else {
        result.eOutcome = EStepOutcome::Failed;
        result.strFailureType = "time-out";
    }
}
