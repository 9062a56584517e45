/*
 * Collects the commands that static objects register before main and hands them out sorted by
 * name; it also holds a command's error wording and the exit status of usage errors.
 */
#include "cli/command_registry.h"

#include <algorithm>
#include <cstdio>

#include "cli/terminal_output.h"

namespace {

std::vector<CliCommand>& Registry()
{
    // Built at first use, so a registration in another source file can run before this file's own
    // statics are initialized.
    static std::vector<CliCommand> commands;
    return commands;
}

} // namespace

CCommandRegistration::CCommandRegistration(const char* name, const char* description,
                                           CommandSetup setup)
{
    Registry().push_back(CliCommand{name, description, setup});
}

std::vector<CliCommand> RegisteredCommands()
{
    std::vector<CliCommand> commands = Registry();
    // Registration order across source files is unspecified; sorting keeps the help's order fixed.
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.strName < b.strName; });
    return commands;
}

CCliCommand::CCliCommand(CLI::App& app, const std::string& name)
    : m_app(app), m_strName(name), m_strErrorPrefix(name + ": ")
{
}

void CCliCommand::SetRequiredText(std::function<std::string(const std::string&)> text)
{
    m_fnRequiredText = std::move(text);
}

std::string CCliCommand::RequiredText(const std::string& optionName) const
{
    return m_fnRequiredText ? m_fnRequiredText(optionName) : optionName + " is required";
}

int UsageError(const std::string& message)
{
    PrintErrorLine(message);
    return 2;
}
