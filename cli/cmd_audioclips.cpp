// "audioclips": serves the VMS's audio-clip calls until "quit", end of input or a stop signal.

#include <chrono>
#include <memory>
#include <thread>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/input_lines.h"
#include "cli/options.h"
#include "config/default_settings.h"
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

int RunAudioClips(const std::vector<std::string>& args)
{
    CCliOptions options;
    if (!options.Parse(args, {"port", "clips", "code"}))
        return UsageError(options.Error());
    long long port = 0;
    long long code = 0;
    if (!options.GetNumber("port", 0, 65535, LeadingInt(kDefaultHttpListenPort), port) ||
        !options.GetNumber("code", 200, 500, LeadingInt(kDefaultHttpResponseCode), code))
        return UsageError(options.Error());
    if (code != 200 && code != 404 && code != 500)
        return UsageError("--code takes 200, 404 or 500");
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(options.GetAnsi("clips", kDefaultHttpAudioClips), clips);

    InstallStopSignals();
    auto console = std::make_shared<CConsoleLog>();
    auto server = std::make_unique<CBrannic_HttpServer>(console);
    server->m_nPort = static_cast<uint16_t>(port);
    server->SetAudioClips(std::move(clips));
    server->SetResponseCode(static_cast<int>(code));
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

const CCommandRegistration kRegistration(
    "audioclips", "audioclips [--port P] [--clips \"1=A|3=B\"] [--code 200|404|500]", &RunAudioClips);

} // namespace
