// kestrune-cli replay FILE: plays the client side of the TCP flows of a capture (ours, or one
// taken with tcpdump or Wireshark in the field) again against a VMS, at the captured pace or
// faster, and prints what the VMS answers.

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>

#include "capture/capture_reader.h"
#include "capture/capture_replay.h"
#include "cli/capture_option.h"
#include "cli/cli_limits.h"
#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "cli/terminal_output.h"
#include "config/encoding.h"
#include "config/format.h"

namespace {

// Reads a capture, settles on one server port in it and sends the client side of the flows to that
// port again, to the VMS. SetupReplay binds the options to a shared argument record and returns a
// function that first compares the --capture path with the file to replay, then enters the capture
// wrapper and RunReplay. RunReplay reads the flows, picks the port, extracts the client flows and
// passes them to ReplayFlows with the pace and target. Its usage errors all return before
// ReplayFlows, so nothing has been sent when one is reported.
constexpr long long kMaxPort = 65535;

struct ReplayArguments {
    std::string strFile;
    std::string strHost;
    long long nPort = 0;
    // -1 lies outside the option's range of 0 to 65535 and so means "not given"; 0 could not
    // serve, as it can be typed.
    long long nFromPort = -1;
    // Kept as text so that ParseSpeed is the one reader of a pace, in the option's check and again
    // in RunReplay. The default must be text that ParseSpeed accepts.
    std::string strSpeed = "1";
    bool bAtOnce = false;
};

// Reads a pace: a decimal number from 0 (no pauses) to kMaxReplaySpeed; false for anything else.
bool ParseSpeed(const std::string& text, double& speed)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent: "1e3" stops at the "e", leaves ptr short of end and is
    // refused, as is "2x". from_chars also ignores the locale, so the decimal sign is a point
    // everywhere.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // from_chars accepts "inf" and "nan". The finite test is needed for nan above all, since both
    // range comparisons are false for it.
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || value > kMaxReplaySpeed)
        return false;
    speed = value;
    return true;
}

// True when both paths name one existing file.
bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a {};
    struct stat b {};
    // Device and inode together identify a file, so a link or another spelling of the path still
    // matches. A path that cannot be examined, such as a capture not yet created, gives false.
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int RunReplay(const CCliCommand& command, const ReplayArguments& arguments)
{
    const std::string named = "'" + arguments.strFile + "' ";
    std::vector<CapturedFlow> flows;
    ECaptureReadError kind = ECaptureReadError::None;
    std::string error;
    if (!ReadCaptureFile(arguments.strFile, flows, kind, error))
        return UsageError(command.ErrorPrefix() + named + error);

    uint16_t serverPort = 0;
    // A port given with --from-port is taken as it is, so a capture with several server ports then
    // raises no question.
    if (arguments.nFromPort >= 0) {
        serverPort = static_cast<uint16_t>(arguments.nFromPort);
    } else {
        // The set drops repeats and sorts: flows to 8080, 80 and 80 give 80 and 8080, two ports,
        // so the user has to choose. Only a single distinct port is taken without asking.
        std::set<uint16_t> ports;
        for (const CapturedFlow& flow : flows)
            ports.insert(ServerPortOf(flow));
        if (ports.empty())
            return UsageError(command.ErrorPrefix() + named + "holds no TCP flow");
        if (ports.size() > 1) {
            std::string list;
            size_t shown = 0;
            for (const uint16_t port : ports) {
                // Compares before counting, so exactly kMaxReplayPortsNamed ports are named before
                // the dots. Were the limit 2, ports 80, 81 and 82 would read "80, 81, ...".
                if (shown++ == kMaxReplayPortsNamed) {
                    list += ", ...";
                    break;
                }
                list += (list.empty() ? "" : ", ") + std::to_string(port);
            }
            return UsageError(command.ErrorPrefix() + named + "holds TCP flows to several server ports (" +
                              list + "); choose one with --from-port");
        }
        serverPort = *ports.begin();
    }
    const std::vector<ClientFlow> clientFlows = ClientFlowsToPort(flows, serverPort);
    // A port from --from-port has not been compared with the capture until here, and may match
    // none of its flows.
    if (clientFlows.empty())
        return UsageError(command.ErrorPrefix() + named + "holds no TCP flow to port " +
                          std::to_string(serverPort));

    ReplaySettings settings;
    settings.strHost = Utf8ToAnsi(arguments.strHost);
    // The option's range ends at 65535, so the narrowing loses nothing.
    settings.nPort = static_cast<uint16_t>(arguments.nPort);
    ParseSpeed(arguments.strSpeed, settings.nSpeed); // checked while parsing
    settings.bAtOnce = arguments.bAtOnce;
    CConsoleLog console;
    const ReplayOutcome outcome = ReplayFlows(clientFlows, settings, console);
    PrintOutLine(FormatString("flows: %zu replayed, %zu failed", outcome.nReplayed, outcome.nFailed));
    // One failed flow is enough for status 1, however many others were replayed.
    return outcome.nFailed == 0 ? 0 : 1;
}

CommandRun SetupReplay(CCliCommand& command)
{
    auto arguments = std::make_shared<ReplayArguments>();
    CLI::App& app = command.App();
    app.add_option("file", arguments->strFile, "The capture (pcap or pcapng)")->type_name("FILE")->required();
    AddTextOption(app, "--host", arguments->strHost, "Address or name of the VMS")
        ->type_name("H")
        ->required();
    AddNumberOption(app, "--port", 0, kMaxPort, arguments->nPort, "Port of the VMS")
        ->type_name("P")
        ->required();
    AddNumberOption(app, "--from-port", 0, kMaxPort, arguments->nFromPort,
                    "Replay the flows to this server port of the capture (default: its only one)")
        ->type_name("P0");
    AddTextOption(app, "--speed", arguments->strSpeed,
                  "Pace: the captured pauses divided by X (default 1; 0: no pauses)")
        ->type_name("X")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // The parsed number is dropped; this check only turns a bad text into a message at
                // parse time, which lets RunReplay ignore ParseSpeed's result later.
                double speed = 0;
                return ParseSpeed(text, speed) ? std::string()
                                               : "--speed takes a number from 0 to 1000000, not '" +
                                                     text + "'";
            },
            std::string()));
    app.add_flag("--connections-at-once", arguments->bAtOnce,
                 "All flows at once, each at its captured start, rather than one after another");
    app.footer("Exit status: 0 every flow was replayed, 1 a flow failed, 2 a usage error or a file "
               "that cannot be replayed (nothing is sent then).");
    const CCliCommand* pCommand = &command;
    // Must come before the lookup of --capture below: WithCapture adds that option, and get_option
    // throws for a name the app does not have.
    CommandRun run = WithCapture(command, [arguments, pCommand]() { return RunReplay(*pCommand, *arguments); });
    const CLI::Option* pCapture = app.get_option("--capture");
    // Wraps the capturing function from outside, so the comparison is made before run() can open
    // the capture file for writing. The option's value is read only if it was given.
    return [arguments, pCommand, pCapture, run]() {
        // Capturing into the capture being replayed would empty it before it is read.
        if (pCapture->count() > 0 && SameFile(pCapture->as<std::string>(), arguments->strFile))
            return UsageError(pCommand->ErrorPrefix() + "--capture names the file being replayed");
        return run();
    };
}

// Constructed during static initialization, which hands over the name, help text and setup
// function without a call from elsewhere in this file.
const CCommandRegistration kRegistration("replay", "Play the client side of a capture's TCP flows to a VMS",
                                         &SetupReplay);

} // namespace
