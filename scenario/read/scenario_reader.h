#pragma once
// Reading a scenario file: YAML through yaml-cpp, then every key checked before anything runs.
// Any thread; nothing here touches the network.

#include <cstddef>
#include <string>
#include <vector>

#include "scenario/read/scenario_model.h"
#include "scenario/read/variables.h"
#include "scenario/scenario_limits.h"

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

// The suite name a file gives when it has no name key: its file name without folder and
// extension ("smoke" for "ci/smoke.yaml").
std::string ScenarioNameOf(const std::string& path);

// Reads the file at path ("-": standard input) whole, with the same limits and checks as
// LoadScenarioFile, for a caller that parses one text several times (a run per data row). False
// with problem set ("FILE: reason").
bool ReadScenarioFile(const std::string& path, std::string& text, std::string& problem);
