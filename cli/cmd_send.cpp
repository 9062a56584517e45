// "send idm|itg|twowins|newkorea|hitek": raises one alarm of a TCP vendor bell, as the window's
// event button does, and prints the emulator's log lines.

#include <CLI/App.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "config/encoding.h"
#include "emulators/hitek.h"
#include "emulators/idm_networks.h"
#include "emulators/itg.h"
#include "emulators/newkorea.h"
#include "emulators/twowins_com.h"

namespace {

// Every 16-bit value is accepted as a port: the connect itself refuses 0 and 65535 and the
// emulator reports that as a failed connection, exactly as the window does.
constexpr long long kMaxPort = 65535;
constexpr long long kMaxCamera = 65535;

// The options of one send, as typed (texts in UTF-8).
struct SendArguments {
    std::string strHost;
    long long nPort = 0;
    long long nCamera = 0;  // the vendors that send the camera as a number
    std::string strCamera;  // the vendors that send it as text
};

// --host and --port, which every send requires.
void AddTargetOptions(CLI::App& app, SendArguments& arguments)
{
    AddTextOption(app, "--host", arguments.strHost, "Address or name of the VMS")
        ->type_name("H")
        ->required();
    AddNumberOption(app, "--port", 0, kMaxPort, arguments.nPort, "Port of the VMS")
        ->type_name("P")
        ->required();
}

int ExitCodeOf(bool sent)
{
    return sent ? 0 : 1;
}

// The vendors that send the camera as a 16-bit number.
template <class TEmulator>
CommandRun SetupNumberedCamera(CCliCommand& command)
{
    auto arguments = std::make_shared<SendArguments>();
    AddTargetOptions(command.App(), *arguments);
    AddNumberOption(command.App(), "--camera", 0, kMaxCamera, arguments->nCamera,
                    "Camera number of the alarm")
        ->required();
    return [arguments]() {
        CConsoleLog log;
        TEmulator emulator(&log);
        return ExitCodeOf(emulator.SendEvent(Utf8ToAnsi(arguments->strHost),
                                             static_cast<uint16_t>(arguments->nPort),
                                             static_cast<uint16_t>(arguments->nCamera)));
    };
}

CommandRun SetupNewkorea(CCliCommand& command)
{
    auto arguments = std::make_shared<SendArguments>();
    AddTargetOptions(command.App(), *arguments);
    AddTextOption(command.App(), "--camera", arguments->strCamera,
                  "Camera text, sent as typed and a line feed")
        ->required();
    return [arguments]() {
        CConsoleLog log;
        CBrannic_Newkorea emulator(&log);
        return ExitCodeOf(emulator.SendEvent(Utf8ToAnsi(arguments->strHost),
                                             static_cast<uint16_t>(arguments->nPort),
                                             Utf8ToAnsi(arguments->strCamera)));
    };
}

CommandRun SetupHitek(CCliCommand& command)
{
    auto arguments = std::make_shared<SendArguments>();
    AddTargetOptions(command.App(), *arguments);
    AddTextOption(command.App(), "--camera", arguments->strCamera, "Bell number, e.g. 010101")
        ->required();
    return [arguments]() {
        CConsoleLog log;
        CBrannic_Hitek emulator(&log);
        return ExitCodeOf(emulator.SendEvent(Utf8ToAnsi(arguments->strHost),
                                             static_cast<uint16_t>(arguments->nPort),
                                             Utf8ToAnsi(arguments->strCamera)));
    };
}

const CCommandRegistration kSendIdm("send idm", "IDM Networks bell: one call and its stop",
                                    &SetupNumberedCamera<CBrannic_IDMNetworks>);
const CCommandRegistration kSendItg("send itg", "ITG bell: the camera number",
                                    &SetupNumberedCamera<CBrannic_ITG>);
const CCommandRegistration kSendTwowins("send twowins", "Twowins bell: one emergency message",
                                        &SetupNumberedCamera<CBrannic_TwowinsCom>);
const CCommandRegistration kSendNewkorea("send newkorea", "Newkorea bell: one text line",
                                         &SetupNewkorea);
const CCommandRegistration kSendHitek("send hitek", "Hitek bell: one bell-number frame",
                                      &SetupHitek);

} // namespace
