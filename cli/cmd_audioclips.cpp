// "audioclips": serves the VMS's audio-clip calls until "quit", end of input or a stop signal.

#include <memory>

#include "cli/command_registry.h"
#include "cli/console_log.h"
#include "cli/input_lines.h"
#include "cli/options.h"
#include "config/default_settings.h"
#include "http/audio_clip.h"
#include "http/audio_clip_control.h"
#include "http/http_message.h"
#include "http/http_server.h"
#include "net/descriptor_limit.h"

namespace {

// How long the server may take to listen or to report that it cannot.
constexpr int kListenWaitMs = 5000;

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
    // Every idle VMS connection holds a descriptor: allow as many as the system lets us.
    RaiseDescriptorLimit();
    std::unique_ptr<CBrannic_HttpServer> server;
    StartAudioClipServer(server, static_cast<uint16_t>(port), std::move(clips), static_cast<int>(code),
                         std::make_shared<CConsoleLog>());
    if (!server->WaitForListening(kListenWaitMs))
        return 1; // the server has logged why

    std::string line;
    while (ReadInputLine(line)) {
        if (line == "quit")
            break;
    }
    StopAudioClipServer(server);
    return 0;
}

const CCommandRegistration kRegistration(
    "audioclips", "audioclips [--port P] [--clips \"1=A|3=B\"] [--code 200|404|500]", &RunAudioClips);

} // namespace
