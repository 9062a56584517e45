#include "cli/command_registry.h"

#include <algorithm>
#include <cstdio>

namespace {

std::vector<CliCommand>& Registry()
{
    static std::vector<CliCommand> commands;
    return commands;
}

} // namespace

CCommandRegistration::CCommandRegistration(const char* name, const char* usage, CommandFn run)
{
    Registry().push_back(CliCommand{name, usage, run});
}

std::vector<CliCommand> RegisteredCommands()
{
    std::vector<CliCommand> commands = Registry();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.strName < b.strName; });
    return commands;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kestrune-cli: %s\n", message.c_str());
    return 2;
}
