#include "scenario/run/step_result.h"

ResultCounts CountResults(const std::vector<StepResult>& steps)
{
    ResultCounts counts;
    for (const StepResult& step : steps) {
        ++counts.nTests;
        counts.total += step.duration;
        switch (step.eOutcome) {
        case EStepOutcome::Passed:
            ++counts.nPassed;
            break;
        case EStepOutcome::Failed:
            ++counts.nFailed;
            break;
        case EStepOutcome::Error:
            ++counts.nErrors;
            break;
        case EStepOutcome::Skipped:
            ++counts.nSkipped;
            break;
        }
    }
    return counts;
}

const char* StepOutcomeName(EStepOutcome outcome)
{
    switch (outcome) {
    case EStepOutcome::Passed:
        return "passed";
    case EStepOutcome::Failed:
        return "failed";
    case EStepOutcome::Error:
        return "error";
    case EStepOutcome::Skipped:
        return "skipped";
    }
    return "error";
}

bool ScenarioPassed(const ScenarioResult& result)
{
    const ResultCounts counts = CountResults(result.steps);
    return counts.nFailed == 0 && counts.nErrors == 0;
}
