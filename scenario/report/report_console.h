#pragma once
// The console report: one line per step as it finishes, and the summary line. For people, not
// scripts (those read the JUnit or JSON report). UTF-8.

#include <string>
#include <vector>

#include "scenario/run/step_result.h"

// "PASS  name (12 ms)" or "FAIL  name (5.00 s): expected ...; seen ...", without a line end.
// Empty for a skipped step, which gets no line of its own.
std::string FormatConsoleStepLine(const StepResult& step);

// "N passed, N failed", with ", N skipped" when steps were skipped. Steps that could not run
// count as failed here.
std::string FormatConsoleSummary(const std::vector<StepResult>& steps);

// The heading printed before a data table row's steps: "== row 2 of 5: door-2 ==".
std::string FormatConsoleRowHeading(const ScenarioResult& run, size_t rowCount);
