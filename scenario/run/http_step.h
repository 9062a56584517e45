#pragma once
// A scenario's HTTP request step: the request through the core's HTTP client, its answer checked
// against the step's expectations, its captures taken, tried again while a retry allows.

#include <chrono>
#include <functional>

#include "scenario/read/scenario_model.h"
#include "scenario/run/step_result.h"

class CLogList;

// How a failed check reads in a log line.
using CheckWordingFn = std::function<std::string(const CheckObservation&)>;

// Waits for the given time; false when the run was cancelled meanwhile (then at once).
using PauseFn = std::function<bool(std::chrono::milliseconds)>;

// Runs the step (its run values already filled in) and fills result: outcome, expected, seen
// (every failed expectation, with the attempts and the last answer's status and body when a retry
// was given), failure type, captures and the last exchange. The secret is read from its
// environment variable now; it appears in no capture nor summary of result, and the reports'
// wording (scenario/report/step_text.h) hides it in every other text. Each attempt's request
// line, the answer's status line and latency (or why none came) and each failed expectation or
// capture go to pLog (not owned; null: none), with the secret as "***"; wordCheck words a failed
// check for its line (the fronts pass the reports' wording, so log and report say the same;
// empty: the line names only what was checked). Blocks for at most the retry's within plus one
// exchange's timeout. Any thread.
void RunHttpStep(const HttpStepSpec& http, StepResult& result, const PauseFn& pause, CLogList* pLog = nullptr,
                 const CheckWordingFn& wordCheck = {});
