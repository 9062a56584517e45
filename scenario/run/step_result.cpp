/*
 * Builds the figures a step reports, and derives a run's totals and verdict from its list of
 * steps. Each builder sets the unit and the one value field that goes with it, so code reading a
 * figure must look at eUnit before it picks nCount, nValue or optTime. The verdict is taken from
 * the same count as the totals, which keeps the two in agreement.
 */
#include "scenario/run/step_result.h"

#include <utility>

StepFigure CountFigure(std::string name, uint64_t count)
{
    StepFigure figure;
    figure.strName = std::move(name);
    figure.eUnit = EFigureUnit::Count;
    figure.nCount = count;
    return figure;
}

StepFigure FractionFigure(std::string name, double fraction)
{
    StepFigure figure;
    figure.strName = std::move(name);
    figure.eUnit = EFigureUnit::Fraction;
    figure.nValue = fraction;
    return figure;
}

StepFigure PerSecondFigure(std::string name, double rate)
{
    StepFigure figure;
    figure.strName = std::move(name);
    figure.eUnit = EFigureUnit::PerSecond;
    figure.nValue = rate;
    return figure;
}

StepFigure TimeFigure(std::string name, std::optional<std::chrono::nanoseconds> time)
{
    StepFigure figure;
    figure.strName = std::move(name);
    figure.eUnit = EFigureUnit::Time;
    figure.optTime = time;
    return figure;
}

ResultCounts CountResults(const std::vector<StepResult>& steps)
{
    ResultCounts counts;
    for (const StepResult& step : steps) {
        // Counted ahead of the switch, so a step whose outcome matched no case would still show in
        // nTests and durTotal.
        ++counts.nTests;
        counts.durTotal += step.durStep;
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
    const ResultCounts counts = CountResults(result.vecSteps);
    // An empty list passes, and so does one with 3 passed and 2 skipped steps; a single error is
    // enough to fail.
    return counts.nFailed == 0 && counts.nErrors == 0;
}
