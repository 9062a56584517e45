// kestrune-cli serve: the lab service. Bells that stay up, driven over an HTTP API, until
// Ctrl-C or SIGTERM; every bell's lines printed as the other commands print them.

#include <CLI/App.hpp>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <string>
#include <systemd/sd-daemon.h>

#include "cli/command_registry.h"
#include "cli/options.h"
#include "cli/terminal_output.h"
#include "config/number_text.h"
#include "config/secret_text.h"
#include "net/descriptor_limit.h"
#include "service/access_token.h"
#include "service/api_server.h"
#include "service/service_log.h"

namespace {

constexpr const char* kDefaultListen = "127.0.0.1:8600";

struct ServeArguments {
    std::string strListen = kDefaultListen;
    std::string strStateFolder;
    std::string strTokenFile;
};

// $XDG_STATE_HOME/kestrune, or ~/.local/state/kestrune as the base directory rules say.
std::string DefaultStateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && *state == '/')
        return std::string(state) + "/kestrune";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/state/kestrune";
}

// Reads "ADDR:PORT" into options; false for anything else.
bool ParseListen(const std::string& text, ServiceOptions& options)
{
    const size_t colon = text.rfind(':');
    long long port = 0;
    if (colon == std::string::npos || colon == 0 ||
        !ParseInteger(text.substr(colon + 1), 0, 65535, port))
        return false;
    options.strAddress = text.substr(0, colon);
    options.nPort = static_cast<uint16_t>(port);
    return true;
}

int RunServe(const CCliCommand& command, const ServeArguments& arguments)
{
    ServiceOptions options;
    if (!ParseListen(arguments.strListen, options))
        return UsageError(command.ErrorPrefix() + "--listen takes ADDRESS:PORT, not '" +
                          arguments.strListen + "'");
    options.strStateFolder =
        arguments.strStateFolder.empty() ? DefaultStateFolder() : arguments.strStateFolder;
    if (!arguments.strTokenFile.empty()) {
        std::string problem;
        if (!ReadTokenFile(arguments.strTokenFile, options.strToken, problem)) {
            PrintErrorLine("serve: " + problem);
            return 1;
        }
        // The token never reaches a log line, whatever repeats it.
        RegisterSecretForms({options.strToken, "Bearer " + options.strToken});
    } else if (!IsLoopbackAddress(options.strAddress)) {
        PrintErrorLine("serve: listening on " + options.strAddress +
                       " (not the loopback) needs --token-file");
        return 1;
    }

    // The stop signals are taken by this thread alone, waiting for them below; every thread the
    // service starts inherits the mask, so no accept or poll of theirs is cut short.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Every bell's listener and every VMS connection hold descriptors.
    RaiseDescriptorLimit();
    auto log = std::make_shared<CServiceLog>([](const std::string& line) { PrintOutLine(line); });
    CServiceApi service(options, log);
    std::string problem;
    if (!service.Start(problem)) {
        PrintErrorLine("serve: " + problem);
        return 1;
    }
    PrintOutLine("Kestrune service listening on http://" + options.strAddress + ":" +
                 std::to_string(service.Port()) + "/ (state in " + options.strStateFolder + ")");
    // Every bell of the state listens by now (Start waits for each): the unit may count as up.
    sd_notify(0, "READY=1");

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    sd_notify(0, "STOPPING=1");
    service.Stop();
    return 0;
}

CommandRun SetupServe(CCliCommand& command)
{
    auto arguments = std::make_shared<ServeArguments>();
    CLI::App& app = command.App();
    AddTextOption(app, "--listen", arguments->strListen, "Address and port of the API")
        ->type_name("ADDR:PORT")
        ->default_str(kDefaultListen);
    AddTextOption(app, "--state", arguments->strStateFolder,
                  "Folder of the state file (default: $XDG_STATE_HOME/kestrune)")
        ->type_name("DIR");
    AddTextOption(app, "--token-file", arguments->strTokenFile,
                  "File whose first line is the API's bearer token (mode 0600); needed off the loopback")
        ->type_name("FILE");
    command.App().footer("Ctrl-C or SIGTERM stop every bell and the service.");
    const CCliCommand* pCommand = &command;
    return [arguments, pCommand]() { return RunServe(*pCommand, *arguments); };
}

const CCommandRegistration kRegistration(
    "serve", "Lab service: bells that stay up, driven over an HTTP API", &SetupServe);

} // namespace
