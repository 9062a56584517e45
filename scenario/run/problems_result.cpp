/*
 * Makes one errored step out of each problem text, so a file that never got as far as running
 * still yields a result with a name, a start time and steps.
 */
#include "scenario/run/problems_result.h"

#include <chrono>

#include "scenario/read/scenario_reader.h"

ScenarioResult ScenarioProblemsResult(const std::string& path, const Scenario& scenario,
                                      const std::vector<std::string>& problems)
{
    ScenarioResult result;
    result.strName = scenario.strName.empty() ? ScenarioNameOf(path) : scenario.strName;
    result.strFile = path;
    result.tpStarted = std::chrono::system_clock::now();
    for (const std::string& problem : problems) {
        StepResult step;
        // "FILE:LINE:COLUMN: message": the place names the case, as CI shows collection errors.
        step.strName = path;
        if (problem.compare(0, path.size(), path) == 0) {
            // Searching from behind the path keeps a colon inside the path from ending the place:
            // for path a.yaml, "a.yaml:3:5: bad key" gives "a.yaml:3:5".
            const size_t end = problem.find(": ", path.size());
            if (end != std::string::npos)
                step.strName = problem.substr(0, end);
        }
        step.strKind = "file";
        step.eOutcome = EStepOutcome::Error;
        step.expected.eWhat = EStepExpected::RunnableFile;
        step.seen.eWhat = EStepSeen::Text;
        step.seen.strText = problem;
        step.strFailureType = "file";
        result.vecSteps.push_back(std::move(step));
    }
    return result;
}
