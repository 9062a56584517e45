#pragma once
// What running a scenario produced: one result per step, in order. Every report (console,
// JUnit XML, JSON lines) is a mapping of this one list, so a count can never disagree with the
// elements it counts. What a step expected and saw are values (step_observation.h) the reports
// word; texts are UTF-8, except that what a VMS sent is kept as it came: the reports, which
// format everything, make it well-formed. Plain data.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scenario/run/step_observation.h"
#include "scenario/scenario_limits.h"

enum class EStepOutcome {
    Passed,
    Failed,  // ran; what it expected did not happen
    Error,   // could not run (a server that did not start, a step cancelled midway)
    Skipped, // not run (--only, or the run was cancelled before it)
};

// What a figure measures; each report writes each unit its own way.
enum class EFigureUnit {
    Count,     // a whole number (alarms, clients)
    Fraction,  // a share 0..1 (success_rate)
    PerSecond, // a rate (alarms started per second)
    Time,      // a duration (latencies, lateness)
};

// One figure of a step: a repeated send's counts, rates and latencies, a push's clients.
struct StepFigure {
    std::string strName;   // "started", "success_rate", "p99_ms", ...; stable, scripts key on it
    EFigureUnit eUnit = EFigureUnit::Count;
    uint64_t nCount = 0;   // Count
    double nValue = 0.0;   // Fraction, PerSecond
    std::optional<std::chrono::nanoseconds> optTime; // Time; empty when there is none to give
                                                     // (no alarm succeeded), never a fast 0
};

// The figure of each unit, named name.
StepFigure CountFigure(std::string name, uint64_t count);
StepFigure FractionFigure(std::string name, double fraction);
StepFigure PerSecondFigure(std::string name, double rate);
StepFigure TimeFigure(std::string name, std::optional<std::chrono::nanoseconds> time);

// One bar of a step's latency histogram: the alarms whose latency was above the previous bar's
// bound and at most upTo.
struct StepLatencyBin {
    std::chrono::nanoseconds durUpTo{0};
    uint64_t nCount = 0;
};

// A value an HTTP step captured for later steps (its text as they receive it).
struct CapturedValue {
    std::string strName;
    std::string strValue;
};

// The last exchange of an HTTP step, for reports that show it. Credentials never appear: the
// request's Authorization value says only that one was sent, and every text passed RedactSecrets.
struct HttpExchangeSummary {
    std::string strRequestHead;  // the request line and headers as sent
    size_t nRequestBodyBytes = 0;
    int nStatus = 0;             // 0: no answer came
    std::string strAnswerHead;   // the answer's status line and headers
    std::string strAnswerBody;   // its first kMaxSummaryBodyBytes, cut there
    size_t nAnswerBodyBytes = 0; // the whole body's size
    int nAttempts = 0;           // 1 without retry
    std::chrono::nanoseconds durLatency{0};
};

// A fault a step applied (a send's alarms) and how many messages got it.
struct StepFault {
    std::string strFault;  // as DescribeFault writes it: "split 4B/50ms"
    uint64_t nMessages = 0;
};

struct StepResult {
    std::string strName;
    std::string strKind;                  // "send", "push", "expect_frame", ...
    std::string strFile;                  // the scenario file the step is written in, as given
    int nLine = 0;                        // the step's line in it, from 1; 0: not a written step
    EStepOutcome eOutcome = EStepOutcome::Passed;
    std::chrono::nanoseconds durStep{0};
    StepExpectation expected;             // what the step expected (filled for every step that ran)
    StepSeen seen;                        // what it saw (the checks that failed, else a summary)
    std::string strFailureType;           // a short stable word for reports: "expectation",
                                          // "exchange", "time-out", "server", "cancelled"
    std::vector<std::string> vecLogLines;    // the server and exchange lines logged while it ran
    size_t nDroppedLogLines = 0;          // lines beyond the per-step bound, counted only
    std::vector<StepFigure> vecFigures;      // in the order the reports list them
    std::vector<StepLatencyBin> vecLatencyHistogram; // a repeated send's latencies as bars of equal
                                                  // width from 0; empty for other steps
    std::vector<CapturedValue> vecCaptures;  // HTTP steps: the values captured, in the file's order
    std::optional<HttpExchangeSummary> optHttp; // HTTP steps that sent a request
    std::vector<StepFault> vecFaults;        // the faults applied, in the plan's order; empty: none
    uint64_t nFaultSeed = 0;              // the plan's seed when faults is not empty, so a run
                                          // can be repeated byte for byte
};

struct ScenarioResult {
    std::string strName;                  // suite name
    std::string strFile;                  // the scenario file
    std::chrono::system_clock::time_point tpStarted;
    std::vector<StepResult> vecSteps;
    // With --data: the table row this run took its values from (from 1) and the row's first
    // value, which names it in reports; 0 and empty when the file ran once.
    size_t nDataRow = 0;
    std::string strDataRowLabel;
};

// The counts every report prints, computed from the list and nothing else.
struct ResultCounts {
    size_t nTests = 0;
    size_t nPassed = 0;
    size_t nFailed = 0;
    size_t nErrors = 0;
    size_t nSkipped = 0;
    std::chrono::nanoseconds durTotal{0}; // sum of the steps' durations
};

ResultCounts CountResults(const std::vector<StepResult>& steps);

// "passed", "failed", "error", "skipped".
const char* StepOutcomeName(EStepOutcome outcome);

// True when every step that ran passed (skipped steps do not fail a run).
bool ScenarioPassed(const ScenarioResult& result);
