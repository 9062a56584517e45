// kestrune-cli newsol: plays the NewSol bell (a TCP server) until "quit", end of input or a
// stop signal. Every line of standard input holding a camera number raises an event.

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/input_lines.h"
#include "cli/options.h"
#include "emulators/newsol_control.h"
#include "net/descriptor_limit.h"

namespace {

// The line with surrounding blanks and tabs removed.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

int RunNewSol(const std::vector<std::string>& args)
{
    CCliOptions options;
    long long port = 0;
    if (!options.Parse(args, {"port"}) ||
        !options.GetNumber("port", 0, 65535, kNewSolDefaultPort, port))
        return UsageError("newsol: " + options.Error());

    CConsoleLog log;
    InstallStopSignals();
    // Every VMS connection holds descriptors: allow as many as the system lets us.
    RaiseDescriptorLimit();
    std::unique_ptr<CBrannic_NewSol> server;
    StartNewSolServer(server, static_cast<uint16_t>(port), &log);

    std::string line;
    while (ReadInputLine(line)) {
        const std::string command = Trimmed(line);
        if (command.empty())
            continue;
        if (command == "quit")
            break;
        long long camera = 0;
        if (!ParseInteger(command, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), camera)) {
            std::fprintf(stderr,
                         "kestrune-cli: newsol: '%s' is not a camera number (a whole number from "
                         "-2147483648 to 2147483647) or quit; ignored\n",
                         command.c_str());
            continue;
        }
        RaiseNewSolEvent(server.get(), static_cast<int32_t>(camera));
    }
    StopNewSolServer(server);
    return 0;
}

const CCommandRegistration kRegistration(
    "newsol", "newsol [--port P]",
    RunNewSol);

} // namespace
