// kestrune-cli validate FILE...: reads and checks scenario files as "run" reads them, without
// starting a server or sending a byte, so an editor or a CI step can check files on their own.

#include <CLI/App.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/terminal_output.h"
#include "scenario/read/scenario_reader.h"

namespace {

struct ValidateArguments {
    std::vector<std::string> vecFiles;
    std::vector<std::string> vecVars;
};

// 0 when every file is sound; 2 when any is not (each problem one "FILE:LINE:COLUMN: key:
// message" line on standard error, as "run" prints them).
int ValidateFiles(const ValidateArguments& arguments)
{
    ScenarioVariables variables;
    for (const std::string& assignment : arguments.vecVars) {
        std::string name, value;
        if (!ParseVariableAssignment(assignment, name, value))
            return UsageError("validate: --var takes NAME=VALUE (a name of letters, digits and '_'), "
                              "not '" + assignment + "'");
        variables[name] = value;
    }
    bool allSound = true;
    for (const std::string& file : arguments.vecFiles) {
        Scenario scenario;
        std::vector<std::string> problems;
        if (LoadScenarioFile(file, variables, scenario, problems)) {
            PrintOutLine(file + ": sound (" + std::to_string(scenario.vecSteps.size()) +
                         (scenario.vecSteps.size() == 1 ? " step)" : " steps)"));
            continue;
        }
        allSound = false;
        for (const std::string& problem : problems)
            PrintErrorLine(problem);
    }
    return allSound ? 0 : 2;
}

CommandRun SetupValidate(CCliCommand& command)
{
    auto arguments = std::make_shared<ValidateArguments>();
    CLI::App& app = command.App();
    app.add_option("files", arguments->vecFiles, "The scenario files (YAML; - for standard input)")
        ->type_name("FILE...")
        ->required();
    app.add_option("--var", arguments->vecVars, "Fill ${NAME} in the files' values (repeatable)")
        ->type_name("NAME=VALUE");
    return [arguments]() { return ValidateFiles(*arguments); };
}

const CCommandRegistration kRegistration(
    "validate", "Check scenario files without running them (exit 0: all sound, 2: problems)",
    &SetupValidate);

} // namespace
