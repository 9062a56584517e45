// "audioclips": serves the VMS's audio-clip calls until "quit", end of input or a stop signal.

#include <CLI/App.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/input_lines.h"
#include "cli/options.h"
#include "config/default_settings.h"
#include "config/encoding.h"
#include "http/audio_clip.h"
#include "http/http_message.h"
#include "http/http_server.h"

namespace {

// How long the server may take to listen or to report that it cannot.
constexpr int kListenWaitMs = 5000;
constexpr int kListenCheckMs = 10;
// How long the stop waits for the server's thread.
constexpr int kStopWaitSeconds = 5;

// True once the server listens; false when its thread ended without listening.
bool WaitForListening(CBrannic_HttpServer& server)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (server.GetListenPort() != 0)
            return true;
        if (!server.IsRunning())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kListenCheckMs));
    }
    return server.GetListenPort() != 0;
}

// The options as typed (the clip list in UTF-8).
struct AudioClipsArguments {
    long long nPort = LeadingInt(kDefaultHttpListenPort);
    long long nCode = LeadingInt(kDefaultHttpResponseCode);
    std::string strClips;
    CLI::Option* pClips = nullptr;
    std::string strTlsCert; // empty: plain HTTP
    std::string strTlsKey;
};

int RunAudioClips(const AudioClipsArguments& arguments)
{
    const long long port = arguments.nPort;
    const long long code = arguments.nCode;
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(AnsiValueOr(arguments.pClips, arguments.strClips, kDefaultHttpAudioClips),
                       clips);

    InstallStopSignals();
    auto console = std::make_shared<CConsoleLog>();
    auto server = std::make_unique<CBrannic_HttpServer>(console);
    server->m_nPort = static_cast<uint16_t>(port);
    server->SetAudioClips(std::move(clips));
    server->SetResponseCode(static_cast<int>(code));
    if (!arguments.strTlsCert.empty()) {
        // Checked before listening, so a bad pair never becomes a server that fails every call.
        std::string error;
        if (!server->UseServerTls(arguments.strTlsCert, arguments.strTlsKey, error)) {
            server->Log("HTTP Server TLS setup failed: " + error + "..");
            return 1;
        }
    }
    server->Start();
    if (!WaitForListening(*server))
        return 1; // the server has logged why

    std::string line;
    while (ReadInputLine(line)) {
        if (line == "quit")
            break;
    }
    server->Stop();
    server->WaitForEnd(kStopWaitSeconds);
    server->Log("HTTP Server stopped!");
    server.reset();
    return 0;
}

CommandRun SetupAudioClips(CCliCommand& command)
{
    command.SetErrorPrefix("");
    auto arguments = std::make_shared<AudioClipsArguments>();
    CLI::App& app = command.App();
    AddNumberOption(app, "--port", 0, 65535, arguments->nPort, "Port to listen on")
        ->type_name("P")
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
    pCert->needs(pKey);
    pKey->needs(pCert);
    command.App().footer("quit, end of input, Ctrl-C or SIGTERM stop the server.");
    return [arguments]() { return RunAudioClips(*arguments); };
}

const CCommandRegistration kRegistration(
    "audioclips", "Audio-clip server: answers the VMS's clip list and play calls",
    &SetupAudioClips);

} // namespace
