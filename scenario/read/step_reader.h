#pragma once
// Reading one step of a scenario file (used by the scenario reader only).

#include <initializer_list>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "scenario/read/scenario_model.h"
#include "scenario/read/step_defaults.h"

class CYamlFields;

// The keys the defaults mapping may hold: every send key, and timeout.
extern const std::initializer_list<const char*> kDefaultsKeys;

// Reads the step at node into step, checking it against servers. False (problems recorded in
// fields) when the step cannot be used.
bool ReadScenarioStep(CYamlFields& fields, const YAML::Node& node, const StepDefaults& inherited,
                      const std::vector<ScenarioServer>& servers, ScenarioStep& step);
