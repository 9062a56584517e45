// Audio-clip list requests per second over TLS on loopback, one request per connection (a full
// handshake each), for the audio-clip server and nginx (one worker, TLS, the same certificate,
// keep-alive and session reuse off) measured side by side in one run with the same client.
// The two take turns in short rounds, so a load that comes and goes on the machine weighs on both
// alike. Prints both rates and their ratio (target: audio-clip server / nginx >= 0.8).
//
//   audio_clip_tls_rate [seconds per server, default 3]

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/default_settings.h"
#include "config/encoding.h"
#include "http/audio_clip.h"
#include "http/audio_clip_documents.h"
#include "http/http_server.h"
#include "net/byte_stream.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "net/tcp_listener.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"

namespace {

constexpr int kDefaultSeconds = 3;
// Length of one turn of a server.
constexpr int kRoundMs = 250;
constexpr int kStartupWaitMs = 5000;
constexpr int kReplyWaitMs = 2000;
constexpr const char* kRequest = "GET /audioclip/list.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
constexpr const char* kNginxPath = "/usr/sbin/nginx";
constexpr const char* kOpensslPath = "/usr/bin/openssl";

// Runs a program (no shell) with output discarded and waits for it; its exit status or -1.
int RunQuietly(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A child process that is stopped and collected on destruction.
class CChild {
public:
    explicit CChild(const std::vector<std::string>& argv)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~CChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

private:
    pid_t m_pid = -1;
};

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

// Requests and seconds spent on one server, summed over its rounds.
struct RateSum {
    long nRequests = 0;
    double dSeconds = 0.0;
    bool bFailed = false;
    double Rate() const { return bFailed || dSeconds <= 0.0 ? 0.0 : nRequests / dSeconds; }
};

// One round of back-to-back requests for about roundMs; a failed request marks the sum failed.
void MeasureRound(const CTlsContext& context, uint16_t port, int roundMs, RateSum& sum)
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(roundMs);
    while (!sum.bFailed && std::chrono::steady_clock::now() < end) {
        if (OneRequest(context, port))
            ++sum.nRequests;
        else
            sum.bFailed = true;
    }
    sum.dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint16_t FreePort()
{
    CSocketHandle probe(TcpListen(0, false));
    return LocalPortOf(probe.Get());
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSeconds;
    std::vector<AudioClipEntry> clips;
    ParseAudioClipList(kDefaultHttpAudioClips, clips);
    const std::string document = AnsiToUtf8(BuildAudioClipListXml(clips));

    char folderTemplate[] = "/tmp/kestrune-bench-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (folder == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string root = folder;
    ::mkdir((root + "/audioclip").c_str(), 0700);
    std::ofstream(root + "/audioclip/list.cgi", std::ios::binary) << document;

    // One self-signed P-256 certificate for 127.0.0.1, served by both and trusted by the client.
    const std::string certFile = root + "/cert.pem";
    const std::string keyFile = root + "/key.pem";
    if (RunQuietly({kOpensslPath, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyFile, "-out", certFile,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) != 0) {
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
        MeasureRound(*client, ownPort, seconds * 1000, own);
        std::printf("audio-clip server over TLS: %8.0f requests/s\n", own.Rate());
    } else {
        const uint16_t port = FreePort();
        const std::string config = root + "/nginx.conf";
        std::ofstream(config) << "worker_processes 1;\ndaemon off;\nmaster_process off;\n"
                              << "pid " << root << "/nginx.pid;\nerror_log " << root << "/error.log;\n"
                              << "events { worker_connections 256; }\n"
                              << "http { access_log off; keepalive_timeout 0; default_type text/xml;\n"
                              << "  client_body_temp_path " << root << "/tmp;\n"
                              << "  server { listen 127.0.0.1:" << port << " ssl; root " << root << ";\n"
                              << "    ssl_certificate " << certFile << "; ssl_certificate_key " << keyFile << ";\n"
                              << "    ssl_protocols TLSv1.2 TLSv1.3; ssl_session_cache off; ssl_session_tickets off; } }\n";
        CChild child({kNginxPath, "-p", root, "-c", config, "-e", root + "/error.log"});
        if (!WaitServing(*client, port)) {
            std::printf("nginx over TLS did not serve\n");
        } else {
            RateSum own;
            RateSum nginx;
            for (int round = 0; round < seconds * 1000 / kRoundMs; ++round) {
                MeasureRound(*client, ownPort, kRoundMs, own);
                MeasureRound(*client, port, kRoundMs, nginx);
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
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
