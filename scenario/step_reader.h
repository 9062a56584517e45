#pragma once
// Reading one step of a scenario file (used by the scenario reader only).

#include <chrono>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "scenario/scenario_model.h"

class CYamlFields;

// What every step inherits: the defaults mapping (may be undefined) and the bound of every wait.
struct StepDefaults {
    YAML::Node defaults;
    std::chrono::milliseconds within{0};
};

// The keys the defaults mapping may hold: every send key, and timeout.
extern const std::initializer_list<const char*> kDefaultsKeys;

// Reads the step at node into step, checking it against servers. False (problems recorded in
// fields) when the step cannot be used.
bool ReadScenarioStep(CYamlFields& fields, const YAML::Node& node, const StepDefaults& inherited,
                      const std::vector<ScenarioServer>& servers, ScenarioStep& step);
