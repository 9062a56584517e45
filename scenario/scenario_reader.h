#pragma once
// Reading a scenario file: YAML through yaml-cpp, then every key checked before anything runs.
// Any thread; nothing here touches the network.

#include <cstddef>
#include <string>
#include <vector>

#include "scenario/scenario_model.h"
#include "scenario/step_result.h"
#include "scenario/variables.h"

// A scenario file larger than this is refused unread (a 10,000-step file is well under 1 MiB).
constexpr size_t kMaxScenarioFileBytes = 8 * 1024 * 1024;
// At most this many steps, counted after YAML aliases are expanded: a small file of aliases could
// otherwise stand for millions of steps and gigabytes of memory.
constexpr size_t kMaxScenarioSteps = 100000;
// The steps' text, every alias expanded, may hold at most this many bytes and YAML nodes in all.
constexpr size_t kMaxScenarioExpandedBytes = 64 * 1024 * 1024;
constexpr size_t kMaxScenarioExpandedNodes = 4 * 1024 * 1024;
// A file that keeps changing while it is read is given up after this many tries.
constexpr int kMaxScenarioReadTries = 5;
// At most this many problems are reported for one file; the rest are summed up in one line.
constexpr size_t kMaxScenarioProblems = 20;
// The bound of every expectation's wait when neither the step nor the defaults give one.
constexpr std::chrono::milliseconds kDefaultExpectationWait = std::chrono::seconds(5);

// Reads and checks the file at path ("-": standard input; otherwise a regular file only, so a
// FIFO or a device never makes the reader wait), read whole before it is parsed, filling ${NAME} from variables and ${env:NAME} from the
// environment. True with scenario filled when the file can be used; otherwise false with one
// message per problem in problems, each "FILE:LINE:COLUMN: message" naming the key at fault
// (an unknown key, a wrong type, a missing required key, an unknown server name, a bad
// duration, a YAML syntax error, an undefined variable, an unset password variable).
bool LoadScenarioFile(const std::string& path, const ScenarioVariables& variables,
                      Scenario& scenario, std::vector<std::string>& problems);

// The same for a file's text already in memory; fileName stands in messages and, without a
// name key, gives the suite its name.
bool ParseScenarioText(const std::string& text, const std::string& fileName,
                       const ScenarioVariables& variables, Scenario& scenario,
                       std::vector<std::string>& problems);

// The result of a file that cannot be run, for the reports a CI server reads: one step in error
// per problem, named by its "FILE:LINE:COLUMN" (the file alone when the problem has no place),
// the problem as what was seen. scenario: as far as it was read (its name, when it had one,
// names the suite; else the file's name).
ScenarioResult ScenarioProblemsResult(const std::string& path, const Scenario& scenario,
                                      const std::vector<std::string>& problems);
