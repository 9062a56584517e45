#pragma once
// Reading the server steps of a scenario file (push, expect_clients, expect_frame,
// expect_request); used by the step reader only.

#include <vector>

#include <yaml-cpp/yaml.h>

#include "scenario/read/scenario_model.h"
#include "scenario/read/step_defaults.h"

class CYamlFields;

// Reads the server step of kind key ("push", ...) at step into out, whose eKind is already set,
// checking the server it names against servers. False (problems recorded in fields) when the
// step cannot be used.
bool ReadServerStep(CYamlFields& fields, const YAML::Node& step, const char* key,
                    const StepDefaults& inherited, const std::vector<ScenarioServer>& servers,
                    ScenarioStep& out);
