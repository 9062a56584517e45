/*
 * Reads fault settings from YAML into a fault plan, and reads the server_fault step built on them.
 * ReadFaultKeys gathers the selection numbers first, then the fault texts, and has BuildFaultPlan
 * join the two. ReadServerFaultStep finds the named server, because its kind decides which front
 * the plan is built for, and then calls ReadFaultKeys with the step's own key names. Problems go
 * to the CYamlFields object, and reading goes on past many of them so that one run reports
 * several.
 */
#include "scenario/read/fault_keys.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "faults/fault_plan.h"
#include "faults/faults_limits.h"
#include "scenario/read/yaml_fields.h"

// These are the keys ReadFaultKeys looks up when selectionPrefix is "fault_". A selection key
// added there needs its name here and in the key list of ReadServerFaultStep.
const std::initializer_list<const char*> kFaultSelectionKeys = {"fault_every", "fault_after",
                                                                "fault_probability", "fault_seed"};

namespace {

// The fault texts of node: one text, or a list of texts. False with problems recorded.
bool ReadFaultTexts(CYamlFields& fields, const YAML::Node& node, const std::string& key,
                    std::vector<std::string>& texts)
{
    if (node.IsSequence()) {
        if (node.size() == 0) {
            fields.Problem(node, key + ": an empty list; write a fault or leave the key out");
            return false;
        }
        // A bad item does not end the loop, so the later items are checked too.
        bool ok = true;
        for (const YAML::Node& item : node) {
            std::string text;
            if (fields.Text(item, key, text))
                texts.push_back(text);
            else
                ok = false;
        }
        return ok;
    }
    std::string text;
    if (!fields.Text(node, key, text))
        return false;
    texts.push_back(text);
    return true;
}

} // namespace

// The selection keys are looked up as selectionPrefix plus a name, while namePrefix appears only
// in messages: with "" and "server_fault." the key is "every" and the message says
// "server_fault.every". True with a null plan means that no faults were asked for, so a caller
// must test the result and not the plan to see a failure.
bool ReadFaultKeys(CYamlFields& fields, const YAML::Node& map, const char* faultKey,
                   const std::string& selectionPrefix, const std::string& namePrefix,
                   EFaultFront front, std::shared_ptr<const CFaultPlan>& plan)
{
    plan.reset();
    const YAML::Node faults = map[faultKey];
    FaultSelection selection;
    bool ok = true;
    bool anySelection = false;
    YAML::Node firstSelection;
    // nOut is a reference into selection, so storing a number through the table sets the selection
    // itself. The limits are checked by fields.Number before the cast, and none of the minimums is
    // negative.
    const struct {
        const char* pName;
        int64_t nMin;
        int64_t nMax;
        uint64_t& nOut;
    } numbers[] = {
        {"every", 1, kMaxFaultNumber, selection.nEvery},
        {"after", 0, kMaxFaultNumber, selection.nAfter},
        {"seed", 0, kMaxFaultSeed, selection.nSeed},
    };
    for (const auto& number : numbers) {
        const std::string key = selectionPrefix + number.pName;
        const YAML::Node node = map[key];
        if (!node.IsDefined())
            continue;
        // Set only once. Besides marking the first key for the message below, this matters because
        // assigning to a YAML::Node that already refers to a node changes the document, not just
        // this variable.
        if (!anySelection)
            firstSelection = node;
        anySelection = true;
        int64_t value = 0;
        if (fields.Number(node, namePrefix + key, number.nMin, number.nMax, value))
            number.nOut = static_cast<uint64_t>(value);
        else
            ok = false;
    }
    // Recorded apart from the number because 0 is a valid seed, so the value alone cannot tell
    // whether one was given.
    selection.bSeedGiven = map[selectionPrefix + "seed"].IsDefined();
    const std::string probabilityKey = selectionPrefix + "probability";
    const YAML::Node probability = map[probabilityKey];
    if (probability.IsDefined()) {
        if (!anySelection)
            firstSelection = probability;
        anySelection = true;
        std::string text;
        if (!fields.Text(probability, namePrefix + probabilityKey, text)) {
            ok = false;
        } else {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            // The whole text must be the number, so "0.5x" fails at the 'x'. The range test is
            // negated as a whole so that "nan", which strtod accepts, fails it too.
            if (text.empty() || end == nullptr || *end != '\0' || errno != 0 ||
                !(value > 0 && value <= 1)) {
                fields.Problem(probability, namePrefix + probabilityKey +
                                                ": must be a number above 0 and at most 1, not '" +
                                                text + "'");
                ok = false;
            } else {
                selection.nProbability = value;
            }
        }
    }
    // Selection keys say when faults strike, so without a fault they are a mistake and not
    // ignored. With none of them either, the result is true and the plan stays null.
    if (!faults.IsDefined()) {
        if (anySelection) {
            fields.Problem(firstSelection, namePrefix + selectionPrefix + "every, " + selectionPrefix +
                                               "after, " + probabilityKey + " and " +
                                               selectionPrefix + "seed need a " + faultKey + " key",
                           map);
            return false;
        }
        return ok;
    }
    std::vector<std::string> texts;
    // The texts are read before ok is tested, so their problems are reported along with those of
    // the numbers.
    if (!ReadFaultTexts(fields, faults, namePrefix + faultKey, texts) || !ok)
        return false;
    std::string error;
    plan = BuildFaultPlan(texts, selection, front, error);
    if (!plan) {
        // The fault reader's message names the faults that fit when a name is the problem.
        fields.Problem(faults, namePrefix + faultKey + ": " + error);
        return false;
    }
    return true;
}

// Every kind except NewSol gets the audio clip front, so a new server kind needs a decision here.
EFaultFront ServerFaultFront(EScenarioServerKind kind)
{
    return kind == EScenarioServerKind::NewSol ? EFaultFront::NewsolServer
                                               : EFaultFront::AudioClipServer;
}

bool ReadServerFaultStep(CYamlFields& fields, const YAML::Node& step,
                         const std::vector<ScenarioServer>& servers, ScenarioStep& out)
{
    // An unknown key here only clears ok and the reading goes on. A missing or unknown server ends
    // it, since the front for the faults cannot be chosen without one.
    bool ok = fields.CheckMap(step, "server_fault step", {"name", "server_fault"});
    const YAML::Node map = step["server_fault"];
    if (!fields.CheckMap(map, "server_fault",
                         {"server", "fault", "every", "after", "probability", "seed", "clear"}))
        return false;
    const YAML::Node server = map["server"];
    if (!server.IsDefined()) {
        fields.Problem(map, "server_fault: missing required key 'server'");
        return false;
    }
    ServerStepSpec& serverStep = out.server;
    if (!fields.Text(server, "server_fault.server", serverStep.strServer))
        return false;
    const ScenarioServer* pFound = nullptr;
    std::string names;
    // Does not stop at the match, because the message for an unknown name lists the declared
    // servers. If two share a name, the first is taken.
    for (size_t i = 0; i < servers.size(); ++i) {
        names += (names.empty() ? "" : ", ") + servers[i].strName;
        if (pFound == nullptr && servers[i].strName == serverStep.strServer) {
            pFound = &servers[i];
            serverStep.nServer = i;
        }
    }
    if (pFound == nullptr) {
        fields.Problem(server, "server_fault.server: unknown server '" + serverStep.strServer + "'" +
                                   (names.empty() ? " (the file declares no servers)"
                                                  : " (declared: " + names + ")"));
        return false;
    }
    bool clear = false;
    if (map["clear"].IsDefined() && !fields.Flag(map["clear"], "server_fault.clear", clear))
        return false;
    // Either a new set of faults or none: clear with a fault would leave the reader guessing.
    if (clear == map["fault"].IsDefined()) {
        // Equal means both or neither: clear with a fault contradicts itself, and without either
        // there is nothing to do. "clear: false" beside a fault counts as if it were left out.
        fields.Problem(clear ? map["clear"] : map,
                       clear ? "server_fault.clear: cannot go with fault"
                             : "server_fault: missing required key: fault or clear: true");
        return false;
    }
    if (clear) {
        for (const char* key : {"every", "after", "probability", "seed"}) {
            if (map[key].IsDefined()) {
                fields.Problem(map[key], std::string("server_fault.") + key +
                                             ": cannot go with clear");
                ok = false;
            }
        }
        out.pServerFaults.reset();
    } else {
        // The call stands before ok so that it runs, and reports its problems, even when the step
        // already has one.
        ok = ReadFaultKeys(fields, map, "fault", "", "server_fault.", ServerFaultFront(pFound->eKind),
                           out.pServerFaults) && ok;
    }
    // The plan can be used here without a null test: when clear is false the fault key is present,
    // and then ReadFaultKeys returns true only with a plan.
    if (ok && out.strName.empty())
        out.strName = clear ? "clear the faults of " + serverStep.strServer
                            : "fault " + serverStep.strServer + ": " + out.pServerFaults->Describe();
    return ok;
}
