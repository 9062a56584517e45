// The scenario file reader: any bytes are either a usable scenario or a list of problems, each
// naming the file with a line and column; never a crash, a hang or an uncaught exception.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scenario/read/scenario_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Scenario scenario;
    std::vector<std::string> problems;
    const bool usable = ParseScenarioText(text, "fuzz.yaml", {{"HOST", "127.0.0.1"}, {"PORT", "9200"}},
                                          scenario, problems);
    if (usable != problems.empty() || problems.size() > kMaxScenarioProblems + 1)
        __builtin_trap();
    for (const std::string& problem : problems) {
        if (problem.rfind("fuzz.yaml:", 0) != 0)
            __builtin_trap();
    }
    if (!usable)
        return 0;
    // A usable scenario only ever points at servers it declares, and every step has a name.
    for (const ScenarioStep& step : scenario.vecSteps) {
        if (step.strName.empty())
            __builtin_trap();
        const bool serverStep = step.eKind != EScenarioStepKind::Send &&
                                step.eKind != EScenarioStepKind::Wait &&
                                step.eKind != EScenarioStepKind::Http;
        if (serverStep && step.server.nServer >= scenario.vecServers.size())
            __builtin_trap();
        if (step.eKind == EScenarioStepKind::Send && step.send.nPort == 0)
            __builtin_trap();
    }
    return 0;
}
