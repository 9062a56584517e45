#pragma once
// What every step of a scenario file inherits, handed from the file reader to the step readers.

#include <chrono>

#include <yaml-cpp/yaml.h>

// The defaults mapping (may be undefined) and the bound of every wait.
struct StepDefaults {
    YAML::Node defaults;
    std::chrono::milliseconds durWithin{0};
};
