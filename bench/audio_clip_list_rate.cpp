// Audio-clip list requests per second over loopback, each on its own connection, for the
// audio-clip server and, when they are installed, Python's http.server and nginx (one worker,
// keep-alive off) serving the same document. Prints the rates and their ratios.
//
//   audio_clip_list_rate [seconds per server, default 3]

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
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
#include "net/socket_util.h"

namespace {

constexpr int kDefaultSeconds = 3;
constexpr int kStartupWaitMs = 5000;
constexpr int kReplyWaitMs = 2000;
constexpr const char* kRequest = "GET /audioclip/list.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

int ConnectLoopback(uint16_t port)
{
    const int hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(hSocket);
        return -1;
    }
    return hSocket;
}

// One request on its own connection; true when a 200 reply arrived and the server closed.
bool OneRequest(uint16_t port)
{
    CSocketHandle socket(ConnectLoopback(port));
    if (!socket.IsValid())
        return false;
    const std::string request = kRequest;
    if (::send(socket.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string reply;
    char buffer[8192];
    for (;;) {
        if (PollOne(socket.Get(), POLLIN, kReplyWaitMs) <= 0)
            return false;
        const ssize_t count = ::recv(socket.Get(), buffer, sizeof buffer, 0);
        if (count < 0)
            return false;
        if (count == 0)
            break;
        reply.append(buffer, static_cast<size_t>(count));
    }
    return reply.compare(0, 12, "HTTP/1.1 200") == 0 || reply.compare(0, 12, "HTTP/1.0 200") == 0;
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

// Requests per second over the given time; 0 when a request failed.
double Measure(uint16_t port, int seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    long count = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (!OneRequest(port))
            return 0.0;
        ++count;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return count / elapsed;
}

uint16_t FreePort()
{
    CSocketHandle probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return LocalPortOf(probe.Get());
}

// The first of the candidates that can be executed, or empty.
std::string FindProgram(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates) {
        if (candidate.find('/') != std::string::npos) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            continue;
        }
        const char* path = std::getenv("PATH");
        std::string rest = path != nullptr ? path : "";
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string folder = rest.substr(0, colon);
            rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
            const std::string full = folder + "/" + candidate;
            if (!folder.empty() && ::access(full.c_str(), X_OK) == 0)
                return full;
        }
    }
    return std::string();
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

    CBrannic_HttpServer server(nullptr);
    server.m_nPort = 0;
    server.SetAudioClips(clips);
    server.Start();
    while (server.GetListenPort() == 0 && server.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint16_t ownPort = server.GetListenPort();
    if (ownPort == 0 || !WaitServing(ownPort)) {
        std::fprintf(stderr, "the audio-clip server did not start\n");
        return 1;
    }
    const double own = Measure(ownPort, seconds);
    std::printf("audio-clip server : %8.0f requests/s\n", own);

    const std::string python = FindProgram({"python3"});
    if (!python.empty()) {
        const uint16_t port = FreePort();
        CChild child({python, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                      "--directory", root});
        const double rate = WaitServing(port) ? Measure(port, seconds) : 0.0;
        if (rate > 0)
            std::printf("python http.server: %8.0f requests/s  (audio-clip server / python = %.2f)\n",
                        rate, own / rate);
        else
            std::printf("python http.server: did not serve\n");
    } else {
        std::printf("python http.server: python3 not found\n");
    }

    const std::string nginx = FindProgram({"nginx", "/usr/sbin/nginx"});
    if (!nginx.empty()) {
        const uint16_t port = FreePort();
        const std::string config = root + "/nginx.conf";
        std::ofstream(config) << "worker_processes 1;\ndaemon off;\nmaster_process off;\n"
                              << "pid " << root << "/nginx.pid;\nerror_log " << root << "/error.log;\n"
                              << "events { worker_connections 256; }\n"
                              << "http { access_log off; keepalive_timeout 0; default_type text/xml;\n"
                              << "  client_body_temp_path " << root << "/tmp;\n"
                              << "  server { listen 127.0.0.1:" << port << "; root " << root << "; } }\n";
        CChild child({nginx, "-p", root, "-c", config});
        const double rate = WaitServing(port) ? Measure(port, seconds) : 0.0;
        if (rate > 0)
            std::printf("nginx (1 worker)  : %8.0f requests/s  (audio-clip server / nginx = %.2f)\n",
                        rate, own / rate);
        else
            std::printf("nginx (1 worker)  : did not serve\n");
    } else {
        std::printf("nginx (1 worker)  : nginx not found (apt-get install nginx-light)\n");
    }

    server.Stop();
    server.WaitForEnd(5);
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
