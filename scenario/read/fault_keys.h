#pragma once
// Reading the fault keys of a scenario file: "fault:" on a send step and "faults:" on a server
// (one fault text or a list of them) with the keys that choose the messages they hit
// (fault_every, fault_after, fault_probability, fault_seed), and the server_fault step's mapping
// (every, after, probability, seed). Each text is read and checked by the same fault reader the
// CLI uses, so a file that names a fault its kind has no message for fails before anything is
// sent. Used by the scenario reader only.

#include <memory>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "faults/fault_text.h"
#include "scenario/read/scenario_model.h"

class CFaultPlan;
class CYamlFields;

// The keys that choose the messages beside a "fault:" or "faults:" key, in the order a message
// lists them.
extern const std::initializer_list<const char*> kFaultSelectionKeys;

// Reads faultKey ("fault" or "faults") and the selection keys named selectionPrefix + "every",
// "after", "probability", "seed" from map for front (messages name them after namePrefix, as in
// "newsol.faults"), and builds the plan (a seed is picked when
// none is written). plan stays null when map has none of them. False (problems recorded in
// fields, at the key they are about) when a text does not parse or fit front, a selection value
// is out of range, or selection keys come without a fault.
bool ReadFaultKeys(CYamlFields& fields, const YAML::Node& map, const char* faultKey,
                   const std::string& selectionPrefix, const std::string& namePrefix,
                   EFaultFront front, std::shared_ptr<const CFaultPlan>& plan);

// The fault front of a scenario server's kind.
EFaultFront ServerFaultFront(EScenarioServerKind kind);

// Reads a server_fault step ({server, fault, every, after, probability, seed} or {server,
// clear: true}) into step, whose eKind is already set: the server it names (any kind) and the
// plan built for that server's kind, or null for clear. False with problems recorded.
bool ReadServerFaultStep(CYamlFields& fields, const YAML::Node& step,
                         const std::vector<ScenarioServer>& servers, ScenarioStep& out);
