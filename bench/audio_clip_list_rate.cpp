// Audio-clip list requests per second over loopback, each on its own connection, for the
// audio-clip server and, when they are installed, Python's http.server and nginx (one worker,
// keep-alive off) serving the same document, measured side by side in one run with the same
// client. The servers take turns in short rounds, so a load that comes and goes on the machine
// weighs on all of them alike. Prints the rates and their ratios (target: audio-clip server /
// nginx >= 1.00).
//
//   audio_clip_list_rate [seconds per server, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_figures.h"
#include "bench/support/bench_net.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_web_root.h"
#include "config/default_settings.h"
#include "http/audio_clip.h"
#include "http/http_server.h"

namespace {

constexpr int kDefaultSeconds = 3;
constexpr int kStartupWaitMs = 5000;
constexpr int kReplyWaitMs = 2000;
constexpr const char* kRequest = "GET /audioclip/list.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

bool OneRequest(uint16_t port)
{
    return PlainHttpRequestOk(port, kRequest, kReplyWaitMs);
}

bool WaitServing(uint16_t port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (OneRequest(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A server that takes part in the turns: its label and line ending, and where it listens (0 when
// it is not installed or did not serve; then the note is printed in place of a rate).
struct Contender {
    const char* pLabel;
    const char* pRatioName; // empty for the audio-clip server itself
    uint16_t nPort = 0;
    std::string strNote;
    RateSum sum;
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSeconds;
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(kDefaultHttpAudioClips, clips);

    const CBenchFolder folder;
    if (folder.Path().empty() || !WriteAudioClipListFile(folder.Path(), clips)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string& root = folder.Path();

    CBrannic_HttpServer server(nullptr);
    server.m_nPort = 0;
    server.SetAudioClips(clips);
    server.Start();
    while (server.GetListenPort() == 0 && server.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Contender own{"audio-clip server ", "", 0, {}, {}};
    own.nPort = server.GetListenPort();
    if (own.nPort == 0 || !WaitServing(own.nPort)) {
        std::fprintf(stderr, "the audio-clip server did not start\n");
        return 1;
    }

    Contender python{"python http.server", "python", 0, {}, {}};
    std::unique_ptr<CBenchChild> pythonChild;
    const std::string pythonPath = FindProgram({"python3"});
    if (pythonPath.empty()) {
        python.strNote = "python3 not found";
    } else {
        const uint16_t port = FreeLoopbackPort();
        pythonChild = std::make_unique<CBenchChild>(std::vector<std::string>{
            pythonPath, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", root});
        if (WaitServing(port))
            python.nPort = port;
        else
            python.strNote = "did not serve";
    }

    Contender nginx{"nginx (1 worker)  ", "nginx", 0, {}, {}};
    std::unique_ptr<CBenchChild> nginxChild;
    const std::string nginxPath = FindProgram({"nginx", "/usr/sbin/nginx"});
    if (nginxPath.empty()) {
        nginx.strNote = "nginx not found (apt-get install nginx-light)";
    } else {
        const uint16_t port = FreeLoopbackPort();
        const std::string config = WriteNginxConfig(root, port, nullptr);
        if (!config.empty())
            nginxChild = std::make_unique<CBenchChild>(NginxCommand(nginxPath, root, config));
        if (nginxChild && WaitServing(port))
            nginx.nPort = port;
        else
            nginx.strNote = "did not serve";
    }

    Contender* contenders[] = {&own, &python, &nginx};
    for (int round = 0; round < seconds * 1000 / kBenchRoundMs; ++round) {
        for (Contender* contender : contenders) {
            if (contender->nPort != 0)
                MeasureRound([port = contender->nPort] { return OneRequest(port); }, kBenchRoundMs, contender->sum);
        }
    }

    const double ownRate = own.sum.Rate();
    std::printf("audio-clip server : %8.0f requests/s%s\n", ownRate, own.sum.bFailed ? " (a request failed)" : "");
    for (const Contender* other : {&python, &nginx}) {
        const double rate = other->sum.Rate();
        if (other->nPort == 0)
            std::printf("%s: %s\n", other->pLabel, other->strNote.c_str());
        else if (rate > 0)
            std::printf("%s: %8.0f requests/s  (audio-clip server / %s = %.2f)\n", other->pLabel, rate,
                        other->pRatioName, ownRate / rate);
        else
            std::printf("%s: a request failed\n", other->pLabel);
    }
    if (ownRate > 0 && nginx.sum.Rate() > 0)
        std::printf("audio-clip server / nginx = %.2f (target >= 1.00)\n", ownRate / nginx.sum.Rate());

    server.Stop();
    server.WaitForEnd(5);
    return 0;
}
