#pragma once
// What running a scenario produced: one result per step, in order. Every report (console,
// JUnit XML, JSON lines) is a mapping of this one list, so a count can never disagree with the
// elements it counts. Texts are UTF-8, except that what a VMS sent is quoted as it came: the
// reports, which format everything, make it well-formed. Plain data.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

enum class EStepOutcome {
    Passed,
    Failed,  // ran; what it expected did not happen
    Error,   // could not run (a server that did not start, a step cancelled midway)
    Skipped, // not run (--only, or the run was cancelled before it)
};

struct StepResult {
    std::string strName;
    std::string strKind;                  // "send", "push", "expect_frame", ...
    std::string strFile;                  // the scenario file the step is written in, as given
    int nLine = 0;                        // the step's line in it, from 1; 0: not a written step
    EStepOutcome eOutcome = EStepOutcome::Passed;
    std::chrono::nanoseconds duration{0};
    std::string strExpected;              // what the step expected (filled for every step that ran)
    std::string strSeen;                  // what it saw (filled when it failed, else a summary)
    std::string strFailureType;           // a short stable word for reports: "expectation",
                                          // "exchange", "time-out", "server", "cancelled"
    std::vector<std::string> logLines;    // the server and exchange lines logged while it ran
    size_t nDroppedLogLines = 0;          // lines beyond the per-step bound, counted only
    std::vector<std::pair<std::string, std::string>> properties; // name -> value figures
};

struct ScenarioResult {
    std::string strName;                  // suite name
    std::string strFile;                  // the scenario file
    std::chrono::system_clock::time_point tStarted;
    std::vector<StepResult> steps;
};

// The counts every report prints, computed from the list and nothing else.
struct ResultCounts {
    size_t nTests = 0;
    size_t nPassed = 0;
    size_t nFailed = 0;
    size_t nErrors = 0;
    size_t nSkipped = 0;
    std::chrono::nanoseconds total{0}; // sum of the steps' durations
};

ResultCounts CountResults(const std::vector<StepResult>& steps);

// "passed", "failed", "error", "skipped".
const char* StepOutcomeName(EStepOutcome outcome);

// True when every step that ran passed (skipped steps do not fail a run).
bool ScenarioPassed(const ScenarioResult& result);
