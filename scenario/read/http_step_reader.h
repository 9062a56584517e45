#pragma once
// Reading a scenario's HTTP request step (used by the step reader only). Everything that can be
// checked before the run is checked here, each problem at its key: the URL, the method token,
// header names, JSON Pointers, regular expressions, capture names, the auth and TLS keys.

#include <yaml-cpp/yaml.h>

#include "scenario/read/scenario_model.h"

class CYamlFields;

// Reads the step at node (it holds the http key) into step.http. Each capture's name becomes a
// run value of fields for the steps after it. False (problems recorded) when unusable.
bool ReadHttpStep(CYamlFields& fields, const YAML::Node& node, ScenarioStep& step);
