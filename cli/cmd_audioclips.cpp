// "audioclips": serves the VMS's audio-clip calls until "quit", end of input or a stop signal.

#include <CLI/App.hpp>
#include <cstdio>
#include <memory>

#include "cli/capture_option.h"
#include "cli/cli_limits.h"
#include "cli/tls_key_log_option.h"
#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/input_lines.h"
#include "cli/options.h"
#include "cli/terminal_output.h"
#include "config/default_settings.h"
#include "config/encoding.h"
#include "config/white_space.h"
#include "emulators/client_exchange.h"
#include "emulators/emulators_limits.h"
#include "http/audio_clip.h"
#include "http/audio_clip_control.h"
#include "http/audio_clip_range.h"
#include "http/http_message.h"
#include "faults/audio_clip_fault.h"
#include "http/http_server.h"
#include "net/tls_context.h"
#include "net/descriptor_limit.h"

namespace {

// The options as typed (the clip list in UTF-8).
struct AudioClipsArguments {
    // The default port is kept as text because the help shows the same constant; LeadingInt turns
    // it into a number here. The count of 1 gives a single server unless a range is typed.
    PortRange ports{static_cast<uint16_t>(LeadingInt(kDefaultHttpListenPort)), 1};
    long long nCode = LeadingInt(kDefaultHttpResponseCode);
    std::string strClips;
    // Kept beside strClips because an empty strClips alone cannot tell an option left out from one
    // given as empty text.
    CLI::Option* pClips = nullptr;
    std::string strTlsCert; // empty: plain HTTP
    std::string strTlsKey;
    // Read twice: once for the plan the command starts with, and again with every fault line typed
    // while the servers run.
    FaultArguments faults;
};

// Gives every server of the range the plan's faults (null: none).
void ArmFaults(const CAudioClipRange& servers, const std::shared_ptr<CFaultPlan>& plan)
{
    // A null plan leaves this hook null, and the loop still sets it on the servers, so arming with
    // no plan takes away the hook armed before. With a plan, all servers of the range share one
    // hook and so one plan.
    std::shared_ptr<const CFrameFaultHook> hook;
    if (plan)
        hook = std::make_shared<CAudioClipAnswerFaults>(plan);
    for (size_t i = 0; i < servers.Count(); ++i) {
        // An index below Count() can still yield a null server, which is passed over.
        if (CBrannic_HttpServer* pServer = servers.Server(i))
            pServer->SetAnswerFaultHook(hook);
    }
}

// Returns 1 when the TLS pair cannot be loaded or the range does not come up, and 0 after an
// orderly end. The configuration is read first, then the servers are started, armed and waited
// for, and only then is input read.
int RunAudioClips(const AudioClipsArguments& arguments, const std::shared_ptr<CFaultPlan>& plan)
{
    const long long code = arguments.nCode;
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(AnsiValueOr(arguments.pClips, arguments.strClips, kDefaultHttpAudioClips),
                       clips);

    // Loaded before listening, so a bad pair never becomes a server that fails every call.
    std::shared_ptr<const CTlsContext> tls;
    // The certificate alone decides between HTTPS and HTTP: the two options need each other, so a
    // certificate here comes with a key. Without one, tls stays null and the servers get no TLS
    // context.
    if (!arguments.strTlsCert.empty()) {
        std::string error;
        tls = CTlsContext::CreateServer(arguments.strTlsCert, arguments.strTlsKey, error);
        if (!tls) {
            PrintErrorLine("TLS setup failed: " + error);
            return 1;
        }
    }

    InstallStopSignals();
    // Every idle VMS connection holds a descriptor: allow as many as the system lets us.
    RaiseDescriptorLimit();
    const auto log = std::make_shared<CConsoleLog>();
    // A seed the user did not choose is logged, as nothing else here would tell which one the run
    // used. A seed given on the command line is already known.
    if (plan && !plan->Selection().bSeedGiven)
        log->AddLine(FaultSeedLine(*plan));
    CAudioClipRange servers;
    servers.Start(arguments.ports.nFirst, arguments.ports.nCount, clips, static_cast<int>(code),
                  log, tls);
    // Must follow Start: before it the range has not been told its ports and has no servers to
    // arm.
    ArmFaults(servers, plan);
    // A failed wait ends the command with 1, even if some ports of the range do listen. The loop
    // then prints a reason for each server that recorded a listen error; the rest get no line.
    if (!servers.WaitForListening(kServerListenWaitMs)) {
        // The log line names the port only; the system's reason tells what to do about it.
        for (size_t i = 0; i < servers.Count(); ++i) {
            const CBrannic_HttpServer* pServer = servers.Server(i);
            if (pServer != nullptr && pServer->GetListenError() != 0)
                std::fprintf(stderr, "kestrune-cli: HTTP Server listen(%u) failed: %s\n",
                             static_cast<unsigned>(pServer->m_nPort),
                             SystemErrorText(pServer->GetListenError()).c_str());
        }
        return 1; // the others stop on the way out
    }

    std::string line;
    // Ends on "quit" or when ReadInputLine returns false. A line that is neither "quit" nor a
    // fault command is passed over without a message.
    while (ReadInputLine(line)) {
        if (line == "quit")
            break;
        // "fault FAULT..." or "fault off": the faults of the answers not yet begun.
        if (line.rfind("fault ", 0) == 0 || line == "fault") {
            // Cuts off the five letters of "fault": "fault off" leaves " off", trimmed to "off". A
            // bare "fault" is exactly five long, so substr returns an empty string instead of
            // throwing, and ReadTypedFault judges it.
            const std::string faultTexts = TrimWhiteSpace(line.substr(5));
            std::shared_ptr<CFaultPlan> typed;
            std::string error;
            // On failure ArmFaults is not reached, so the faults armed earlier stay in force and
            // the loop goes on reading.
            if (!ReadTypedFault(faultTexts, arguments.faults, EFaultFront::AudioClipServer, typed, error)) {
                PrintErrorLine("audioclips: fault '" + faultTexts + "': " + error + "; nothing changed");
                continue;
            }
            ArmFaults(servers, typed);
            log->AddLine(FaultArmedLine(typed.get()));
        }
    }
    servers.Stop();
    return 0;
}

CommandRun SetupAudioClips(CCliCommand& command)
{
    command.SetErrorPrefix("");
    // Shared because parsing fills the fields and the returned function reads them after this
    // setup has returned; the lambda's copy keeps them alive.
    auto arguments = std::make_shared<AudioClipsArguments>();
    CLI::App& app = command.App();
    // default_str sets only the text shown in the help. The value used when the option is left out
    // comes from the field's initializer, so both take the same constant.
    AddPortRangeOption(app, arguments->ports, "Port to listen on, or FIRST-LAST for one server per port")
        ->default_str(kDefaultHttpListenPort);
    arguments->pClips =
        AddTextOption(app, "--clips", arguments->strClips, "Clip list, number=name separated by |")
            ->type_name("\"1=A|3=B\"")
            ->default_str(AnsiToUtf8(kDefaultHttpAudioClips));
    AddNumberOption(app, "--code", 200, 500, arguments->nCode, "HTTP status of every answer")
        ->type_name("200|404|500")
        ->default_str(kDefaultHttpResponseCode)
        ->check(CLI::Validator(
            [](const std::string& text) {
                // Only a number in range gets here: the range check runs first.
                long long code = 0;
                // Stays 0, and is refused, should the text not parse. An empty result accepts the
                // value: 404 passes, while 300 is within the range but is none of the three and
                // gets the message.
                ParseInteger(text, 200, 500, code);
                return code == 200 || code == 404 || code == 500
                           ? std::string()
                           : std::string("--code takes 200, 404 or 500");
            },
            std::string()));
    CLI::Option* pCert = AddInputFileOption(app, "--tls-cert", arguments->strTlsCert,
                                            "Serve HTTPS with this PEM certificate (chain)");
    CLI::Option* pKey = AddInputFileOption(app, "--tls-key", arguments->strTlsKey,
                                           "The PEM private key of --tls-cert");
    // Needed in both directions: a certificate without a key, or a key without a certificate, is
    // refused while the options are parsed.
    pCert->needs(pKey);
    pKey->needs(pCert);
    AddFaultOptions(app, arguments->faults, "each answer");
    command.App().footer("fault FAULT... or fault off changes the faults of the answers not yet "
                         "begun; quit, end of input, Ctrl-C or SIGTERM stop the server.");
    // The returned function asks this object for its error prefix when it runs, so the command
    // must outlive that function.
    const CCliCommand* pCommand = &command;
    return WithCapture(command, WithTlsKeyLog(command, [arguments, pCommand]() {
        std::string error;
        // Built before RunAudioClips, so a bad fault option ends as a usage error with no port
        // opened.
        const std::shared_ptr<CFaultPlan> plan =
            BuildFaultOptionPlan(arguments->faults, EFaultFront::AudioClipServer, error);
        // The error text decides, not the pointer, because a null plan is also the valid result of
        // giving no faults.
        if (!error.empty())
            return UsageError(pCommand->ErrorPrefix() + error);
        return RunAudioClips(*arguments, plan);
    }));
}

const CCommandRegistration kRegistration(
    "audioclips", "Audio-clip server: answers the VMS's clip list and play calls",
    &SetupAudioClips);

} // namespace
