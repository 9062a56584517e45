// kestrune-cli newsol: plays the NewSol bell (a TCP server) until "quit", end of input or a
// stop signal. Every line of standard input holding a camera number raises an event.

#include <CLI/App.hpp>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/input_lines.h"
#include "cli/options.h"
#include "config/white_space.h"
#include "emulators/newsol_control.h"
#include "net/descriptor_limit.h"

namespace {

int RunNewSol(long long port)
{
    CConsoleLog log;
    InstallStopSignals();
    // Every VMS connection holds descriptors: allow as many as the system lets us.
    RaiseDescriptorLimit();
    std::unique_ptr<CBrannic_NewSol> server;
    StartNewSolServer(server, static_cast<uint16_t>(port), &log);

    std::string line;
    while (ReadInputLine(line)) {
        const std::string command = TrimWhiteSpace(line);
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

CommandRun SetupNewSol(CCliCommand& command)
{
    auto port = std::make_shared<long long>(kNewSolDefaultPort);
    AddNumberOption(command.App(), "--port", 0, 65535, *port, "Port to listen on, 0 for any free one")
        ->type_name("P")
        ->default_str(std::to_string(kNewSolDefaultPort));
    command.App().footer("Type a camera number and Enter to send an alarm frame to every VMS "
                         "client; quit, end of input, Ctrl-C or SIGTERM stop the server.");
    return [port]() { return RunNewSol(*port); };
}

const CCommandRegistration kRegistration(
    "newsol", "NewSol bell: a TCP server for VMS clients, alarms typed on standard input",
    &SetupNewSol);

} // namespace
