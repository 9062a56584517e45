// "send http": raises one emergency-bell event through the VMS's HTTP API.

#include <cstdlib>
#include <memory>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "config/default_settings.h"
#include "config/encoding.h"
#include "http/http_message.h"
#include "http/http_server.h"

namespace {

// The password comes from here, never from the command line where other users could read it.
constexpr const char* kPasswordVariable = "KESTRUNE_PASSWORD";

int RunSendHttp(const std::vector<std::string>& args)
{
    CCliOptions options;
    if (!options.Parse(args, {"host", "port", "login", "event-type", "device-id", "terminal-key",
                              "terminal-name", "preset", "description"}))
        return UsageError(options.Error());
    if (!options.Has("host"))
        return UsageError("send http needs --host");
    if (!options.Has("port"))
        return UsageError("send http needs --port");
    long long port = 0;
    long long eventType = 0;
    if (!options.GetNumber("port", 1, 65535, 0, port) ||
        !options.GetNumber("event-type", 1, 2, LeadingInt(kDefaultHttpEventType), eventType))
        return UsageError(options.Error());

    const char* fromEnvironment = std::getenv(kPasswordVariable);
    const std::string password = fromEnvironment != nullptr && *fromEnvironment != '\0'
                                     ? Utf8ToAnsi(fromEnvironment)
                                     : std::string(kDefaultHttpPassword);

    auto console = std::make_shared<CConsoleLog>();
    CBrannic_HttpServer bell(console);
    const bool sent = bell.SendEvent(
        options.GetAnsi("host"), static_cast<uint16_t>(port),
        options.GetAnsi("login", kDefaultHttpLoginId), password, static_cast<int>(eventType),
        options.GetAnsi("device-id", kDefaultHttpCameraId),
        options.GetAnsi("terminal-key", kDefaultHttpTerminalKey),
        options.GetAnsi("terminal-name", kDefaultHttpTerminalName),
        options.GetAnsi("preset", kDefaultHttpPreset),
        options.GetAnsi("description", kDefaultHttpDescription));
    return sent ? 0 : 1;
}

const CCommandRegistration kRegistration(
    "send http",
    "send http --host H --port P [--login ID] [--event-type 1|2] [--device-id T]\n"
    "                         [--terminal-key T] [--terminal-name T] [--preset T] [--description T]\n"
    "                         (password from the environment variable KESTRUNE_PASSWORD)",
    &RunSendHttp);

} // namespace
