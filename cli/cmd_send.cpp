// "send idm|itg|twowins|newkorea|hitek": raises an alarm of a TCP vendor bell, as the window's
// event button does, and prints the emulator's log lines; with repetition options, many alarms
// and their figures.

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <memory>
#include <string>

#include "cli/capture_option.h"
#include "cli/command_registry.h"
#include "cli/options.h"
#include "cli/send_repeat.h"
#include "config/encoding.h"
#include "alarm/alarm_exchange.h"

namespace {

// Every 16-bit value is accepted as a port: the connect itself refuses 0 and 65535 and the
// emulator reports that as a failed connection, exactly as the window does.
constexpr long long kMaxPort = 65535;

// The options of one send, as typed (texts in UTF-8).
struct SendArguments {
    std::string strHost;
    long long nPort = 0;
    std::string strCamera;
    std::string strAnswerWait = "full";
    RepeatArguments repeat;
};

// Adds the IDM bell's "--answer-wait full|first" to app.
void AddAnswerWaitOption(CLI::App& app, std::string& out)
{
    AddTextOption(app, "--answer-wait", out,
                  "How each answer wait ends: full (the bell's whole 2 s, the default) or first "
                  "(at the answer's first bytes)")
        ->type_name("full|first")
        ->check(CLI::Validator(
            [](std::string& text) {
                EIdmAnswerWait wait = EIdmAnswerWait::Full;
                return ParseAnswerWait(text, wait)
                           ? std::string()
                           : "--answer-wait takes full or first, not '" + text + "'";
            },
            std::string()));
}

// The setup of every TCP kind: --host, --port, --camera and the repetition options.
template <EAlarmKind kKind>
CommandRun SetupSend(CCliCommand& command)
{
    auto arguments = std::make_shared<SendArguments>();
    CLI::App& app = command.App();
    AddTextOption(app, "--host", arguments->strHost, "Address or name of the VMS")
        ->type_name("H")
        ->required();
    AddNumberOption(app, "--port", 0, kMaxPort, arguments->nPort, "Port of the VMS")
        ->type_name("P")
        ->required();
    const bool numberKind = IsNumberCameraKind(kKind);
    const char* cameraText =
        kKind == EAlarmKind::Newkorea ? "Camera text, sent as typed and a line feed; FIRST-LAST: "
                                        "each alarm the next (zero-padded ones keep their width)"
        : kKind == EAlarmKind::Hitek  ? "Bell number, e.g. 010101; FIRST-LAST: each alarm the next "
                                        "(010101-010150)"
                                      : "Camera number of the alarm (0..65535); FIRST-LAST: each "
                                        "alarm the next (1-100)";
    AddCameraOption(app, arguments->strCamera, numberKind, cameraText);
    if (kKind == EAlarmKind::Idm)
        AddAnswerWaitOption(app, arguments->strAnswerWait);
    AddRepeatOptions(app, arguments->repeat);
    const CCliCommand* pCommand = &command;
    return WithCapture(command, [arguments, pCommand]() {
        AlarmRequest request;
        request.eKind = kKind;
        request.strHost = Utf8ToAnsi(arguments->strHost);
        request.nPort = static_cast<uint16_t>(arguments->nPort);
        request.strCamera = Utf8ToAnsi(arguments->strCamera);
        ParseAnswerWait(arguments->strAnswerWait, request.eAnswerWait); // checked while parsing
        return RunSend(*pCommand, request, arguments->repeat);
    });
}

const CCommandRegistration kSendIdm("send idm", "IDM Networks bell: one call and its stop",
                                    &SetupSend<EAlarmKind::Idm>);
const CCommandRegistration kSendItg("send itg", "ITG bell: the camera number",
                                    &SetupSend<EAlarmKind::Itg>);
const CCommandRegistration kSendTwowins("send twowins", "Twowins bell: one emergency message",
                                        &SetupSend<EAlarmKind::Twowins>);
const CCommandRegistration kSendNewkorea("send newkorea", "Newkorea bell: one text line",
                                         &SetupSend<EAlarmKind::Newkorea>);
const CCommandRegistration kSendHitek("send hitek", "Hitek bell: one bell-number frame",
                                      &SetupSend<EAlarmKind::Hitek>);

} // namespace
