// "send http": raises one emergency-bell event through the VMS's HTTP API.

#include <CLI/App.hpp>
#include <cstdlib>
#include <memory>

#include "cli/capture_option.h"
#include "cli/tls_key_log_option.h"
#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "cli/send_repeat.h"
#include "config/default_settings.h"
#include "config/encoding.h"
#include "alarm/alarm_exchange.h"
#include "http/http_message.h"

namespace {

// The password comes from here, never from the command line where other users could read it.
constexpr const char* kPasswordVariable = "KESTRUNE_PASSWORD";

// The options as typed (texts in UTF-8); the text options are kept to tell "given" apart.
struct SendHttpArguments {
    std::string strHost;
    long long nPort = 0;
    // Starts at the default, because the run copies it without asking whether --event-type was
    // given; default_str below only fills the help.
    long long nEventType = LeadingInt(kDefaultHttpEventType);
    std::string strLogin;
    std::string strDeviceId;
    std::string strTerminalKey;
    std::string strTerminalName;
    std::string strPreset;
    std::string strDescription;
    bool bTls = false;
    bool bInsecure = false;
    std::string strCaFile;
    // CLI11's app owns the options; these pointers stay good during the run because the command
    // tree lives until the run returns.
    CLI::Option* pLogin = nullptr;
    CLI::Option* pDeviceId = nullptr;
    CLI::Option* pTerminalKey = nullptr;
    CLI::Option* pTerminalName = nullptr;
    CLI::Option* pPreset = nullptr;
    CLI::Option* pDescription = nullptr;
    RepeatArguments repeat;
};

// A text option whose default (CP949) is shown in the help in UTF-8.
CLI::Option* AddDefaultedText(CLI::App& app, const char* name, std::string& out,
                              const char* description, const char* ansiDefault)
{
    // default_str changes the help alone: without the option, out stays empty, and the default
    // comes in at the run, through AnsiValueOr.
    return AddTextOption(app, name, out, description)
        ->type_name("T")
        ->default_str(AnsiToUtf8(ansiDefault));
}

// Called for every command line while the command tree is built, even when another command is
// chosen, so it only declares options and returns the work to do. RunParsed calls that work once
// the parse has succeeded.
CommandRun SetupSendHttp(CCliCommand& command)
{
    // The required text set next names the command itself. A missing --host reads "send http needs
    // --host"; with the default prefix it would be "send http: send http needs --host".
    command.SetErrorPrefix("");
    command.SetRequiredText([](const std::string& name) { return "send http needs " + name; });
    command.App().footer(std::string("The password is read from the environment variable ") +
                         kPasswordVariable + ", never from the command line.");
    // CLI11 writes into these fields during the parse, after this function has returned. The
    // lambda's copy of the pointer keeps them alive until then and through the run.
    auto arguments = std::make_shared<SendHttpArguments>();
    CLI::App& app = command.App();
    SendHttpArguments& a = *arguments;
    AddTextOption(app, "--host", a.strHost, "Address or name of the VMS")->type_name("H")->required();
    // The bounds make the later cast to uint16_t lossless; 0 is refused here, unlike in the TCP
    // bells' commands.
    AddNumberOption(app, "--port", 1, 65535, a.nPort, "Port of the VMS's HTTP API")
        ->type_name("P")
        ->required();
    a.pLogin = AddDefaultedText(app, "--login", a.strLogin, "Login ID", kDefaultHttpLoginId)
                   ->type_name("ID");
    AddNumberOption(app, "--event-type", 1, 2, a.nEventType, "Event type")
        ->type_name("1|2")
        ->default_str(kDefaultHttpEventType);
    a.pDeviceId = AddDefaultedText(app, "--device-id", a.strDeviceId, "Device ID", kDefaultHttpCameraId);
    a.pTerminalKey = AddDefaultedText(app, "--terminal-key", a.strTerminalKey, "Terminal key",
                                      kDefaultHttpTerminalKey);
    a.pTerminalName = AddDefaultedText(app, "--terminal-name", a.strTerminalName, "Terminal name",
                                       kDefaultHttpTerminalName);
    a.pPreset = AddDefaultedText(app, "--preset", a.strPreset, "Preset (0: none sent)",
                                 kDefaultHttpPreset);
    a.pDescription = AddDefaultedText(app, "--description", a.strDescription, "Description",
                                      kDefaultHttpDescription);
    CLI::Option* pTls = app.add_flag("--tls", a.bTls, "Send over HTTPS (TLS 1.2 or 1.3), checking "
                                     "the VMS's certificate against the system's CA store");
    CLI::Option* pCaFile =
        AddInputFileOption(app, "--cacert", a.strCaFile,
                           "With --tls: trust the CA certificates in this PEM file instead");
    CLI::Option* pInsecure = app.add_flag("--insecure", a.bInsecure,
                                          "With --tls: skip the certificate check (logged on "
                                          "every request)");
    // Either option without --tls is a usage error, and so are both together: a run never has a CA
    // file to trust and the check turned off at once.
    pCaFile->needs(pTls);
    pInsecure->needs(pTls)->excludes(pCaFile);
    AddRepeatOptions(app, a.repeat);

    // The tree holds the command through a unique_ptr, so this address stays valid while its
    // vector of entries grows.
    const CCliCommand* pCommand = &command;
    return WithCapture(command, WithTlsKeyLog(command, [arguments, pCommand]() {
        const SendHttpArguments& values = *arguments;
        // Read at the run, so help and usage errors never touch it. An unset and an empty variable
        // both mean the default password, which is taken as it stands.
        const char* fromEnvironment = std::getenv(kPasswordVariable);
        const std::string password = fromEnvironment != nullptr && *fromEnvironment != '\0'
                                         ? Utf8ToAnsi(fromEnvironment)
                                         : std::string(kDefaultHttpPassword);

        AlarmRequest request;
        request.eKind = EAlarmKind::Http;
        request.strHost = Utf8ToAnsi(values.strHost);
        request.nPort = static_cast<uint16_t>(values.nPort);
        request.strLogin = AnsiValueOr(values.pLogin, values.strLogin, kDefaultHttpLoginId);
        request.strPassword = password;
        request.nEventType = static_cast<int>(values.nEventType);
        request.strDeviceId = AnsiValueOr(values.pDeviceId, values.strDeviceId, kDefaultHttpCameraId);
        request.strTerminalKey =
            AnsiValueOr(values.pTerminalKey, values.strTerminalKey, kDefaultHttpTerminalKey);
        request.strTerminalName =
            AnsiValueOr(values.pTerminalName, values.strTerminalName, kDefaultHttpTerminalName);
        request.strPreset = AnsiValueOr(values.pPreset, values.strPreset, kDefaultHttpPreset);
        request.strDescription =
            AnsiValueOr(values.pDescription, values.strDescription, kDefaultHttpDescription);
        request.bTls = values.bTls;
        request.bInsecure = values.bInsecure;
        // Passed on as typed, unlike the texts above: it names a local file, and a conversion to
        // CP949 would change the bytes of a non-ASCII name. Empty without --cacert.
        request.strCaCertFile = values.strCaFile;
        return RunSend(*pCommand, request, values.repeat);
    }));
}

// The last blank splits the name: "send" becomes the group, "http" the command in it.
const CCommandRegistration kRegistration("send http",
                                         "HTTP bell: one event through the VMS's HTTP API",
                                         &SetupSendHttp);

} // namespace
