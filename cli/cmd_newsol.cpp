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
#include "cli/terminal_output.h"
#include "config/white_space.h"
#include "emulators/newsol_control.h"
#include "emulators/newsol_range.h"
#include "net/descriptor_limit.h"

namespace {

// Reads "PORT:CAMERA" into port and camera; false when line is not of that form.
bool ParsePortCamera(const std::string& line, uint16_t& port, int32_t& camera)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    long long portValue = 0;
    long long cameraValue = 0;
    if (!ParseInteger(TrimWhiteSpace(line.substr(0, colon)), 0, 65535, portValue) ||
        !ParseInteger(TrimWhiteSpace(line.substr(colon + 1)), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), cameraValue))
        return false;
    port = static_cast<uint16_t>(portValue);
    camera = static_cast<int32_t>(cameraValue);
    return true;
}

int RunNewSol(const PortRange& ports)
{
    CConsoleLog log;
    InstallStopSignals();
    // Every bell's listener and every VMS connection hold descriptors: allow as many as the
    // system lets us.
    RaiseDescriptorLimit();
    CNewSolRange bells;
    bells.Start(ports.nFirst, ports.nCount, &log);

    std::string line;
    while (ReadInputLine(line)) {
        const std::string command = TrimWhiteSpace(line);
        if (command.empty())
            continue;
        if (command == "quit")
            break;
        uint16_t port = 0;
        int32_t portCamera = 0;
        if (ParsePortCamera(command, port, portCamera)) {
            if (!bells.RaiseOn(port, portCamera))
                PrintErrorLine("newsol: no bell listens on port " + std::to_string(port) + "; '" + command +
                               "' ignored");
            continue;
        }
        long long camera = 0;
        if (!ParseInteger(command, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), camera)) {
            PrintErrorLine("newsol: '" + command +
                           "' is not a camera number (a whole number from -2147483648 to 2147483647) or quit; "
                           "ignored");
            continue;
        }
        bells.RaiseAll(static_cast<int32_t>(camera));
    }
    bells.Stop();
    return 0;
}

CommandRun SetupNewSol(CCliCommand& command)
{
    auto ports = std::make_shared<PortRange>();
    ports->nFirst = kNewSolDefaultPort;
    AddPortRangeOption(command.App(), *ports,
                       "Port to listen on, 0 for any free one, or FIRST-LAST for one bell per port")
        ->default_str(std::to_string(kNewSolDefaultPort));
    command.App().footer("Type a camera number and Enter to send an alarm frame to every VMS "
                         "client of every bell, or PORT:CAMERA for the bell on PORT only; quit, "
                         "end of input, Ctrl-C or SIGTERM stop the server.");
    return [ports]() { return RunNewSol(*ports); };
}

const CCommandRegistration kRegistration(
    "newsol", "NewSol bell: a TCP server for VMS clients, alarms typed on standard input",
    &SetupNewSol);

} // namespace
