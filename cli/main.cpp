// kestrune-cli: the headless front end. The same emulators and log lines as the desktop
// program, printed to standard output; never touches Setting.xml.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_registry.h"

namespace {

void PrintHelp()
{
    std::printf("kestrune-cli %s: impersonates an emergency bell toward a VMS, headless.\n\n",
                KESTRUNE_VERSION);
    std::printf("Usage:\n");
    for (const CliCommand& command : RegisteredCommands())
        std::printf("  kestrune-cli %s\n", command.strUsage.c_str());
    std::printf("  kestrune-cli --help | --version\n\n");
    std::printf("Log lines go to standard output in UTF-8. Exit status: 0 success, 1 the\n"
                "operation failed, 2 a usage error.\n");
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (a closed pipe) must end printing, not kill the process midway
    // through a stop sequence.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return UsageError("no command given (try --help)");
    if (args[0] == "--help" || args[0] == "-h") {
        PrintHelp();
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("kestrune-cli %s\n", KESTRUNE_VERSION);
        return 0;
    }

    const std::vector<CliCommand> commands = RegisteredCommands();
    // Two-word commands ("send idm") first, then one-word ones ("newsol").
    for (size_t words = 2; words >= 1; --words) {
        if (args.size() < words)
            continue;
        const std::string name = words == 2 ? args[0] + " " + args[1] : args[0];
        for (const CliCommand& command : commands) {
            if (command.strName == name)
                return command.pRun(std::vector<std::string>(args.begin() + words, args.end()));
        }
    }
    if (args[0] == "send")
        return UsageError(args.size() < 2 ? "send needs a device kind (try --help)"
                                          : "unknown device kind '" + args[1] + "'");
    return UsageError("unknown command '" + args[0] + "' (try --help)");
}
