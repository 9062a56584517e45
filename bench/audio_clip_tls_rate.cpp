// Audio-clip list requests per second over TLS on loopback, one request per connection (a full
// handshake each), for the audio-clip server and nginx (one worker, TLS, the same certificate,
// keep-alive and session reuse off) measured side by side in one run with the same client.
// The two take turns in short rounds, so a load that comes and goes on the machine weighs on both
// alike. Prints both rates and their ratio (target: audio-clip server / nginx >= 0.8).
//
//   audio_clip_tls_rate [seconds per server, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_figures.h"
#include "bench/support/bench_net.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_web_root.h"
#include "config/default_settings.h"
#include "http/audio_clip.h"
#include "http/http_server.h"
#include "net/byte_stream.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

namespace {

constexpr int kDefaultSeconds = 3;
constexpr int kStartupWaitMs = 5000;
constexpr int kReplyWaitMs = 2000;
constexpr const char* kRequest = "GET /audioclip/list.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
constexpr const char* kNginxPath = "/usr/sbin/nginx";
constexpr const char* kOpensslPath = "/usr/bin/openssl";

// One request over TLS on its own connection; true when a 200 reply arrived and the server closed.
bool OneRequest(const CTlsContext& context, uint16_t port)
{
    CSocketHandle socket(TcpConnect("127.0.0.1", port));
    if (!socket.IsValid())
        return false;
    std::unique_ptr<CTlsStream> stream = CTlsStream::CreateClient(context, socket.Get(), "127.0.0.1");
    if (!stream || !stream->HandshakeWithin(kReplyWaitMs))
        return false;
    const std::string request = kRequest;
    if (StreamSendAll(*stream, request.data(), static_cast<int>(request.size()), kReplyWaitMs) !=
        static_cast<int>(request.size()))
        return false;
    std::string reply;
    char buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    for (;;) {
        const int count = StreamReceiveSome(*stream, buffer, sizeof buffer, kReplyWaitMs);
        if (count < 0)
            break;
        if (count == 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        reply.append(buffer, static_cast<size_t>(count));
    }
    return reply.compare(0, 12, "HTTP/1.1 200") == 0;
}

bool WaitServing(const CTlsContext& context, uint16_t port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (OneRequest(context, port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// One turn of back-to-back TLS requests to port, counted into sum.
void MeasureTlsRound(const CTlsContext& context, uint16_t port, int roundMs, RateSum& sum)
{
    MeasureRound([&context, port] { return OneRequest(context, port); }, roundMs, sum);
}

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

    // One self-signed P-256 certificate for 127.0.0.1, served by both and trusted by the client.
    const BenchTlsFiles tls{folder.File("cert.pem"), folder.File("key.pem")};
    const std::string& certFile = tls.strCertFile;
    const std::string& keyFile = tls.strKeyFile;
    if (!MakeSelfSignedCertificate(kOpensslPath, tls)) {
        std::fprintf(stderr, "openssl could not make a certificate (%s)\n", kOpensslPath);
        return 1;
    }
    TlsClientConfig clientConfig;
    clientConfig.strCaFile = certFile;
    std::string error;
    const std::unique_ptr<CTlsContext> client = CTlsContext::CreateClient(clientConfig, error);
    if (!client) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    CBrannic_HttpServer server(nullptr);
    server.m_nPort = 0;
    server.SetAudioClips(clips);
    std::shared_ptr<const CTlsContext> serverTls = CTlsContext::CreateServer(certFile, keyFile, error);
    if (!serverTls) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    server.SetServerTls(serverTls);
    server.Start();
    while (server.GetListenPort() == 0 && server.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint16_t ownPort = server.GetListenPort();
    if (ownPort == 0 || !WaitServing(*client, ownPort)) {
        std::fprintf(stderr, "the audio-clip server did not start\n");
        return 1;
    }
    if (::access(kNginxPath, X_OK) != 0) {
        std::printf("nginx not found (apt-get install nginx); the audio-clip server alone:\n");
        RateSum own;
        MeasureTlsRound(*client, ownPort, seconds * 1000, own);
        std::printf("audio-clip server over TLS: %8.0f requests/s\n", own.Rate());
    } else {
        const uint16_t port = FreeLoopbackPort();
        const std::string config = WriteNginxConfig(root, port, &tls);
        const CBenchChild child(NginxCommand(kNginxPath, root, config));
        if (!WaitServing(*client, port)) {
            std::printf("nginx over TLS did not serve\n");
        } else {
            RateSum own;
            RateSum nginx;
            for (int round = 0; round < seconds * 1000 / kBenchRoundMs; ++round) {
                MeasureTlsRound(*client, ownPort, kBenchRoundMs, own);
                MeasureTlsRound(*client, port, kBenchRoundMs, nginx);
            }
            std::printf("audio-clip server over TLS: %8.0f requests/s%s\n", own.Rate(),
                        own.bFailed ? " (a request failed)" : "");
            std::printf("nginx over TLS (1 worker) : %8.0f requests/s%s\n", nginx.Rate(),
                        nginx.bFailed ? " (a request failed)" : "");
            if (own.Rate() > 0 && nginx.Rate() > 0)
                std::printf("audio-clip server / nginx = %.2f (target >= 0.80)\n", own.Rate() / nginx.Rate());
        }
    }

    server.Stop();
    server.WaitForEnd(5);
    return 0;
}
