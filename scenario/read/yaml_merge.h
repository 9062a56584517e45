#pragma once
// YAML merge keys ("<<: *defaults", "<<: [*a, *b]") for scenario files, which the YAML library
// keeps as an ordinary key "<<". Used by the scenario reader only.

#include <yaml-cpp/yaml.h>

class CYamlFields;

// Replaces every "<<" key under root by the entries of the mapping (or mappings, the first one
// winning) it names that the mapping does not write itself. The merged entries are copies whose
// position, in every message, is the "<<" key that brought them. False (a problem recorded) when a
// "<<" value is not a mapping or a list of them, or the merged copies pass the reader's limits.
bool ResolveMergeKeys(CYamlFields& fields, YAML::Node root);
