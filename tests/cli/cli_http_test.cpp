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
#include "support/cli_process.h"
#include "support/fake_http_vms.h"
#include "support/loopback_listener.h"

namespace {

// A port that was free a moment ago (the CLI has to be told a number up front).
uint16_t FreePort()
{
    // Port 0 lets the system choose. The listener is a temporary that ends with this statement,
    // which gives the port back for the program to bind.
    return CLoopbackListener(0).Port();
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1. The cast is there
// because std::count returns a signed number, while the tests compare with 1u.
size_t Lines(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliSendHttp, SendsTheDefaultsWithThePasswordFromTheEnvironment)
{
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
    CCliProcess cli;
    // The password holds a space and an "&" on purpose. In the query they must become "+" and
    // "%26"; a bare "&" would end the password and start another parameter.
    ASSERT_TRUE(cli.Start({"send", "http", "--host", "127.0.0.1", "--port", std::to_string(vms.Port())}, {"KESTRUNE_PASSWORD=env pw&1"}));
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    // Stopped before its requests are read, so the list no longer changes during the checks.
    vms.Stop();
    ASSERT_EQ(vms.Requests().size(), 1u);
    const std::string request = vms.Requests()[0];
    // rfind with position 0 can match only at the start of the text, so this tests for a prefix
    // without searching the rest.
    EXPECT_EQ(request.rfind("POST /event/emergencybell.cgi?id=admin&password=env+pw%261 HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("\t<EventType>1</EventType>\r\n\t<DeviceID>1</DeviceID>\r\n"
                           "\t<TerminalKey>0012</TerminalKey>\r\n\t<TerminalName>테스트 비상벨</TerminalName>\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\t<Description>비상버튼 눌림</Description>\r\n"), std::string::npos);
    // With the default preset of 0 the element is left out of the request, although the program's
    // own line still prints Preset=0.
    EXPECT_EQ(request.find("<Preset>"), std::string::npos);
    EXPECT_NE(cli.Out().find(" SEND: POST /event/emergencybell.cgi EventType=1 DeviceID=1 TerminalKey=0012 Preset=0\n"),
              std::string::npos) << cli.Out();
    EXPECT_NE(cli.Out().find(" RECV: HTTP 200 <ok/>\n"), std::string::npos) << cli.Out();
    // Both the plain and the encoded password begin with "env", so this one search shows that
    // neither form was printed.
    EXPECT_EQ(cli.Out().find("env"), std::string::npos);
}

TEST(CliSendHttp, FallsBackToTheDefaultPasswordAndFailsOnARefusal)
{
    CFakeHttpVms vms;
    const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n";
    // Two answers, since the first 401 with its challenge makes the program repeat the request
    // with digest authentication. The second refusal is final and gives exit code 1. Only its body
    // is "no", which tells the two apart in the output.
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(401, "Unauthorized", "", challenge),
                           FakeHttpAnswer::Reply(401, "Unauthorized", "no", challenge)}));
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"send", "http", "--host", "127.0.0.1", "--port", std::to_string(vms.Port()),
                           "--login", "관리자", "--event-type", "2", "--preset", "4"},
                          {"KESTRUNE_PASSWORD"}));
    EXPECT_EQ(cli.Wait(), 1) << cli.Err();
    vms.Stop();
    // Exactly two: one retry and then no more, even though the second answer brings a challenge
    // again.
    ASSERT_EQ(vms.Requests().size(), 2u);
    // The closing space is the one before the HTTP version, so the match proves that nothing
    // follows the password in the query.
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
    // In order: no host, no port, an event type outside the accepted ones, a password given as an
    // option, and a port above 65535.
    const std::vector<std::vector<std::string>> cases = {
        {"send", "http", "--port", "80"},
        {"send", "http", "--host", "127.0.0.1"},
        {"send", "http", "--host", "127.0.0.1", "--port", "80", "--event-type", "3"},
        {"send", "http", "--host", "127.0.0.1", "--port", "80", "--password", "x"},
        {"send", "http", "--host", "127.0.0.1", "--port", "70000"},
    };
    for (const std::vector<std::string>& args : cases) {
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(args));
        // The last argument names the failing case in the message.
        EXPECT_EQ(cli.Wait(), 2) << args.back();
        // One line exactly, so a usage error does not print the whole help text.
        EXPECT_EQ(Lines(cli.Err()), 1u) << cli.Err();
        EXPECT_EQ(cli.Out(), "");
    }
}

TEST(CliAudioClips, ServesUntilQuit)
{
    const uint16_t port = FreePort();
    CCliProcess cli;
    // The clip list has two entries divided by "|": number 2 with a name and number 5 without one.
    // That is why the line expected below says "2 clips".
    ASSERT_TRUE(cli.Start({"audioclips", "--port", std::to_string(port), "--clips", "2=정문|5",
                           "--code", "404"}));
    // The request must wait for this line, or it could reach the port before the server listens.
    ASSERT_TRUE(cli.WaitForOut(" HTTP Server listen(" + std::to_string(port) + ")\n")) << cli.Out() << cli.Err();
    const std::string reply = RawHttpExchange(port, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << reply;
    // Waited for and not simply searched, since the client may have its reply before the program's
    // log line arrives.
    EXPECT_TRUE(cli.WaitForOut(" [127.0.0.1] GET /audioclip/list.cgi -> 404 (HTTP API list, 2 clips)\n"))
        << cli.Out();
    // Both commands are written at once, so "status" must leave "quit" to be read after it.
    cli.Write("status\nquit\n");
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_NE(cli.Out().find(" HTTP Server stopped!\n"), std::string::npos) << cli.Out();
}

TEST(CliAudioClips, EndOfInputStopsWithTheDefaultClips)
{
    const uint16_t port = FreePort();
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"audioclips", "--port", std::to_string(port)}));
    ASSERT_TRUE(cli.WaitForOut("HTTP Server listen(")) << cli.Err();
    const std::string reply = RawHttpExchange(port, "GET /audioclip/list.cgi HTTP/1.1\r\n\r\n");
    EXPECT_NE(reply.find("<ClipNo>1</ClipNo>\r\n<Name>화재 대피 안내</Name>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<ClipNo>3</ClipNo>\r\n<Name>경고 방송</Name>"), std::string::npos);
    // Closing standard input has to stop the server just as "quit" does, with exit code 0 and the
    // same last line.
    cli.CloseInput();
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_NE(cli.Out().find("HTTP Server stopped!"), std::string::npos);
}

TEST(CliAudioClips, StopSignalsEndItCleanly)
{
    for (const int number : {SIGINT, SIGTERM}) {
        // A new port for each signal, so the second server does not depend on how soon the first
        // one's port can be bound again.
        const uint16_t port = FreePort();
        CCliProcess cli;
        ASSERT_TRUE(cli.Start({"audioclips", "--port", std::to_string(port)}));
        ASSERT_TRUE(cli.WaitForOut("HTTP Server listen(")) << cli.Err();
        cli.Signal(number);
        // Zero shows that the program handled the signal and left through its normal stop; the
        // default action would have killed it without the line checked below.
        EXPECT_EQ(cli.Wait(), 0) << number;
        EXPECT_NE(cli.Out().find("HTTP Server stopped!"), std::string::npos);
    }
}

TEST(CliAudioClips, ListenFailureExitsOne)
{
    // Held in a variable, unlike the temporary in FreePort, so the port stays taken until the
    // program has tried it. It listens on all addresses, so the conflict does not depend on which
    // one the server binds.
    const CLoopbackListener holder(1, EBindAddress::Any);
    ASSERT_TRUE(holder.IsValid());
    const std::string port = std::to_string(holder.Port());
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"audioclips", "--port", port}));
    // 1 and not 2: the arguments are correct and only the listening failed.
    EXPECT_EQ(cli.Wait(), 1);
    EXPECT_NE(cli.Out().find(" HTTP Server listen(" + port + ") failed..\n"), std::string::npos) << cli.Out();
    // Standard error adds the system's reason, which tells what to do about it.
    EXPECT_EQ(cli.Err(), "kestrune-cli: HTTP Server listen(" + port + ") failed: Address already in use\n");
}

TEST(CliAudioClips, UsageErrors)
{
    // A status code that is not accepted, a port that is no number, an option without its value
    // and an argument that belongs to no option.
    const std::vector<std::vector<std::string>> cases = {
        {"audioclips", "--code", "201"},
        {"audioclips", "--port", "http"},
        {"audioclips", "--clips"},
        {"audioclips", "extra"},
    };
    for (const std::vector<std::string>& args : cases) {
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(args));
        EXPECT_EQ(cli.Wait(), 2) << args.back();
        EXPECT_EQ(Lines(cli.Err()), 1u) << cli.Err();
    }
}

} // namespace
