#include "scenario/report/report_console.h"

#include "load/duration_text.h"
#include "scenario/report/report_text.h"
#include "scenario/report/step_text.h"

std::string FormatConsoleStepLine(const StepResult& step)
{
    if (step.eOutcome == EStepOutcome::Skipped)
        return std::string();
    const bool passed = step.eOutcome == EStepOutcome::Passed;
    std::string line = std::string(passed ? "PASS  " : "FAIL  ") + ValidUtf8(step.strName) + " (" +
                       FormatDuration(step.durStep, EDurationStyle::Elapsed) + ")";
    // A step that misbehaved on purpose says so, so its outcome is read with that in mind.
    if (!step.vecFaults.empty()) {
        line += " [faults:";
        for (size_t i = 0; i < step.vecFaults.size(); ++i)
            line += std::string(i == 0 ? " " : ", ") + ValidUtf8(step.vecFaults[i].strFault);
        line += "]";
    }
    if (!passed) {
        line += ": expected " + ValidUtf8(ExpectedText(step)) + "; seen " + ValidUtf8(SeenText(step));
        // Where to look: the step as written, FILE:LINE as compilers and linters name it.
        if (step.nLine > 0)
            line += " at " + ValidUtf8(step.strFile) + ":" + std::to_string(step.nLine);
    }
    // One step, one line: a line break inside a name or an answer would split it.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

std::string FormatConsoleSummary(const std::vector<StepResult>& steps)
{
    const ResultCounts counts = CountResults(steps);
    std::string line = std::to_string(counts.nPassed) + " passed, " +
                       std::to_string(counts.nFailed + counts.nErrors) + " failed";
    if (counts.nSkipped != 0)
        line += ", " + std::to_string(counts.nSkipped) + " skipped";
    return line;
}

std::string FormatConsoleRowHeading(const ScenarioResult& run, size_t rowCount)
{
    std::string line = "== row " + std::to_string(run.nDataRow) + " of " + std::to_string(rowCount);
    if (!run.strDataRowLabel.empty())
        line += ": " + ValidUtf8(run.strDataRowLabel);
    line += " ==";
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}
