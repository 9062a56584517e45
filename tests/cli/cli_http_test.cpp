// kestrune-cli "send http" and "audioclips" run as real processes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/socket_util.h"
#include "support/fake_http_vms.h"

namespace {

constexpr int kProcessTimeoutMs = 15000;

// One child process of kestrune-cli with its standard streams on pipes.
class CCliProcess {
public:
    ~CCliProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        CloseStdin();
        CloseSocket(m_hOut);
        CloseSocket(m_hErr);
    }

    // Starts the CLI with args; password (when not null) goes into KESTRUNE_PASSWORD, otherwise
    // the variable is removed.
    bool Start(const std::vector<std::string>& args, const char* password)
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            if (password != nullptr)
                ::setenv("KESTRUNE_PASSWORD", password, 1);
            else
                ::unsetenv("KESTRUNE_PASSWORD");
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(KESTRUNE_CLI_PATH));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(KESTRUNE_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_hIn = in[1];
        m_hOut = out[0];
        m_hErr = err[0];
        return m_pid > 0;
    }

    void WriteStdin(const std::string& text)
    {
        ASSERT_EQ(::write(m_hIn, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseStdin() { CloseSocket(m_hIn); }
    void Signal(int number) { ::kill(m_pid, number); }

    // Reads output until stdout holds text or the time is up.
    bool WaitForOutput(const std::string& text, int timeoutMs = kProcessTimeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_strOut.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || !Pump(50))
                return m_strOut.find(text) != std::string::npos;
        }
        return true;
    }

    // Waits for the exit and returns the exit code (-1 on time-out or a signal).
    int Wait(int timeoutMs = kProcessTimeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            Pump(20);
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                while (Pump(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

    const std::string& Out() const { return m_strOut; }
    const std::string& Err() const { return m_strErr; }

private:
    // Reads what is available; false when both streams are at their end.
    bool Pump(int waitMs)
    {
        pollfd entries[2] = {{m_hOut, POLLIN, 0}, {m_hErr, POLLIN, 0}};
        if (m_hOut < 0 && m_hErr < 0)
            return false;
        if (::poll(entries, 2, waitMs) <= 0)
            return true;
        ReadFrom(m_hOut, m_strOut, entries[0].revents);
        ReadFrom(m_hErr, m_strErr, entries[1].revents);
        return m_hOut >= 0 || m_hErr >= 0;
    }
    static void ReadFrom(int& handle, std::string& into, short revents)
    {
        if (handle < 0 || revents == 0)
            return;
        char buffer[4096];
        const ssize_t count = ::read(handle, buffer, sizeof buffer);
        if (count <= 0)
            CloseSocket(handle);
        else
            into.append(buffer, static_cast<size_t>(count));
    }

    pid_t m_pid = -1;
    int m_hIn = -1;
    int m_hOut = -1;
    int m_hErr = -1;
    std::string m_strOut;
    std::string m_strErr;
};

// A port that was free a moment ago (the CLI has to be told a number up front).
uint16_t FreePort()
{
    CSocketHandle probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return LocalPortOf(probe.Get());
}

size_t Lines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliSendHttp, SendsTheDefaultsWithThePasswordFromTheEnvironment)
{
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"send", "http", "--host", "127.0.0.1", "--port", std::to_string(vms.Port())},
                          "env pw&1"));
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    vms.Stop();
    ASSERT_EQ(vms.Requests().size(), 1u);
    const std::string request = vms.Requests()[0];
    EXPECT_EQ(request.rfind("POST /event/emergencybell.cgi?id=admin&password=env+pw%261 HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("\t<EventType>1</EventType>\r\n\t<DeviceID>1</DeviceID>\r\n"
                           "\t<TerminalKey>0012</TerminalKey>\r\n\t<TerminalName>테스트 비상벨</TerminalName>\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\t<Description>비상버튼 눌림</Description>\r\n"), std::string::npos);
    EXPECT_EQ(request.find("<Preset>"), std::string::npos);
    EXPECT_NE(cli.Out().find(" SEND: POST /event/emergencybell.cgi EventType=1 DeviceID=1 TerminalKey=0012 Preset=0\n"),
              std::string::npos) << cli.Out();
    EXPECT_NE(cli.Out().find(" RECV: HTTP 200 <ok/>\n"), std::string::npos) << cli.Out();
    EXPECT_EQ(cli.Out().find("env"), std::string::npos);
}

TEST(CliSendHttp, FallsBackToTheDefaultPasswordAndFailsOnARefusal)
{
    CFakeHttpVms vms;
    const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n";
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "", challenge),
                           FakeHttpAnswer::Reply(401, "Unauthorized", "no", challenge)}));
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"send", "http", "--host", "127.0.0.1", "--port", std::to_string(vms.Port()),
                           "--login", "관리자", "--event-type", "2", "--preset", "4"},
                          nullptr));
    EXPECT_EQ(cli.Wait(), 1) << cli.Err();
    vms.Stop();
    ASSERT_EQ(vms.Requests().size(), 2u);
    EXPECT_NE(vms.Requests()[0].find("&password=qovex "), std::string::npos);
    EXPECT_NE(vms.Requests()[0].find("<EventType>2</EventType>"), std::string::npos);
    EXPECT_NE(vms.Requests()[0].find("<Preset>4</Preset>"), std::string::npos);
    EXPECT_NE(cli.Out().find(" RECV: HTTP 401, retry with digest authentication. ID=관리자\n"), std::string::npos)
        << cli.Out();
    EXPECT_NE(cli.Out().find(" RECV: HTTP 401 no\n"), std::string::npos);
    EXPECT_EQ(cli.Out().find("qovex"), std::string::npos);
}

TEST(CliSendHttp, UsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {"send", "http", "--port", "80"},
        {"send", "http", "--host", "127.0.0.1"},
        {"send", "http", "--host", "127.0.0.1", "--port", "80", "--event-type", "3"},
        {"send", "http", "--host", "127.0.0.1", "--port", "80", "--password", "x"},
        {"send", "http", "--host", "127.0.0.1", "--port", "70000"},
    };
    for (const std::vector<std::string>& args : cases) {
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(args, nullptr));
        EXPECT_EQ(cli.Wait(), 2) << args.back();
        EXPECT_EQ(Lines(cli.Err()), 1u) << cli.Err();
        EXPECT_EQ(cli.Out(), "");
    }
}

TEST(CliAudioClips, ServesUntilQuit)
{
    const uint16_t port = FreePort();
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"audioclips", "--port", std::to_string(port), "--clips", "2=정문|5",
                           "--code", "404"},
                          nullptr));
    ASSERT_TRUE(cli.WaitForOutput(" HTTP Server listen(" + std::to_string(port) + ")\n")) << cli.Out() << cli.Err();
    const std::string reply = RawHttpExchange(port, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << reply;
    EXPECT_TRUE(cli.WaitForOutput(" [127.0.0.1] GET /audioclip/list.cgi -> 404 (HTTP API list, 2 clips)\n"))
        << cli.Out();
    cli.WriteStdin("status\nquit\n");
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_NE(cli.Out().find(" HTTP Server stopped!\n"), std::string::npos) << cli.Out();
}

TEST(CliAudioClips, EndOfInputStopsWithTheDefaultClips)
{
    const uint16_t port = FreePort();
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"audioclips", "--port", std::to_string(port)}, nullptr));
    ASSERT_TRUE(cli.WaitForOutput("HTTP Server listen(")) << cli.Err();
    const std::string reply = RawHttpExchange(port, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n");
    EXPECT_NE(reply.find("<ClipNo>1</ClipNo>\r\n<Name>화재 대피 안내</Name>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<ClipNo>3</ClipNo>\r\n<Name>경고 방송</Name>"), std::string::npos);
    cli.CloseStdin();
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_NE(cli.Out().find("HTTP Server stopped!"), std::string::npos);
}

TEST(CliAudioClips, StopSignalsEndItCleanly)
{
    for (const int number : {SIGINT, SIGTERM}) {
        const uint16_t port = FreePort();
        CCliProcess cli;
        ASSERT_TRUE(cli.Start({"audioclips", "--port", std::to_string(port)}, nullptr));
        ASSERT_TRUE(cli.WaitForOutput("HTTP Server listen(")) << cli.Err();
        cli.Signal(number);
        EXPECT_EQ(cli.Wait(), 0) << number;
        EXPECT_NE(cli.Out().find("HTTP Server stopped!"), std::string::npos);
    }
}

TEST(CliAudioClips, ListenFailureExitsOne)
{
    CSocketHandle holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.Get(), 1), 0);
    const std::string port = std::to_string(LocalPortOf(holder.Get()));
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"audioclips", "--port", port}, nullptr));
    EXPECT_EQ(cli.Wait(), 1);
    EXPECT_NE(cli.Out().find(" HTTP Server listen(" + port + ") failed..\n"), std::string::npos) << cli.Out();
}

TEST(CliAudioClips, UsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {"audioclips", "--code", "201"},
        {"audioclips", "--port", "http"},
        {"audioclips", "--clips"},
        {"audioclips", "extra"},
    };
    for (const std::vector<std::string>& args : cases) {
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(args, nullptr));
        EXPECT_EQ(cli.Wait(), 2) << args.back();
        EXPECT_EQ(Lines(cli.Err()), 1u) << cli.Err();
    }
}

} // namespace
