#pragma once
// The result of a scenario file that cannot be run, so the reports a CI server reads show why
// instead of nothing. Pure; any thread.

#include <string>
#include <vector>

#include "scenario/read/scenario_model.h"
#include "scenario/run/step_result.h"

// One step in error per problem, named by its "FILE:LINE:COLUMN" (the file alone when the
// problem has no place), the problem as what was seen. scenario: as far as it was read (its
// name, when it had one, names the suite; else the file's name).
ScenarioResult ScenarioProblemsResult(const std::string& path, const Scenario& scenario,
                                      const std::vector<std::string>& problems);
