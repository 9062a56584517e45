// kestrune-cli newsol, run as a child process against loopback clients.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "emulators/newsol_frame.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "support/cli_process.h"
#include "support/wait_until.h"

namespace {

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Starts "newsol --port 0" and reads the port it listens on from its first line.
uint16_t StartServer(CCliProcess& cli)
{
    if (!cli.Start({"newsol", "--port", "0"}) || !cli.WaitForOut("NEWSOL Server Listen("))
        return 0;
    std::smatch match;
    const std::string out = cli.Out();
    if (!std::regex_search(out, match, std::regex(R"(^\d\d:\d\d:\d\d NEWSOL Server Listen\((\d+)\))")))
        return 0;
    return static_cast<uint16_t>(std::stoi(match[1].str()));
}

TEST(CliNewSol, CameraLinesRaiseEventsAndQuitStops)
{
    CCliProcess cli;
    const uint16_t port = StartServer(cli);
    ASSERT_NE(port, 0);

    CSocketHandle client(TcpConnect("127.0.0.1", port));
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(cli.WaitForOut(" activated.."));
    EXPECT_NE(cli.Out().find("[127.0.0.1 : sock="), std::string::npos);

    for (const int32_t camera : {7, -2147483647 - 1}) {
        SCOPED_TRACE(camera);
        ASSERT_TRUE(cli.Write(std::to_string(camera) + "\n"));
        const auto expected = BuildNewSolEventFrame(camera);
        std::vector<uint8_t> frame(24);
        ASSERT_EQ(TcpRecv(client.Get(), frame.data(), 24, kCliWaitMs), 24);
        EXPECT_EQ(frame, std::vector<uint8_t>(expected.begin(), expected.end()));
        EXPECT_TRUE(cli.WaitForOut("  - Event Trigger Camera[" + std::to_string(camera) + "]\n"));
    }
    EXPECT_TRUE(std::regex_search(cli.Out(), std::regex(R"(SENT\[newsol-worker\[\d+\]\]: 7E F4 F2 E7 00 11 06 )"
                                                        R"(61 64 6D 69 6E 00 00 00 00 00 00 00 00 00 00 07 7E \n)")));

    ASSERT_TRUE(cli.Write("  quit \n"));
    EXPECT_EQ(cli.Wait(), 0);
    const std::string out = cli.Out();
    const size_t stopping = out.find(" NEWSOL stopping all workers...\n");
    ASSERT_NE(stopping, std::string::npos);
    EXPECT_NE(out.find(" NEWSOL server stopped!\n", stopping), std::string::npos);
    EXPECT_EQ(out.find("abnormal exit"), std::string::npos);
    EXPECT_EQ(cli.Err(), "");
    // Every line carries its time stamp.
    EXPECT_TRUE(std::regex_match(out, std::regex(R"((\d\d:\d\d:\d\d [^\n]*\n)+)")));
}

TEST(CliNewSol, BadLinesAreReportedAndChangeNothing)
{
    CCliProcess cli;
    ASSERT_NE(StartServer(cli), 0);
    const std::vector<std::string> bad = {"abc", "12abc", "2147483648", "-2147483649", "1.5", "7 8"};
    for (const std::string& line : bad)
        ASSERT_TRUE(cli.Write(line + "\n"));
    // A good line after them: with no client connected it says so, once.
    ASSERT_TRUE(cli.Write("5\n\n"));
    ASSERT_TRUE(cli.WaitForOut("No clients are connected."));
    cli.CloseInput(); // end of input stops like quit
    EXPECT_EQ(cli.Wait(), 0);

    const std::string err = cli.Err();
    EXPECT_EQ(CountOf(err, "\n"), bad.size()) << err;
    for (const std::string& line : bad) {
        SCOPED_TRACE(line);
        EXPECT_NE(err.find("'" + line + "' is not a camera number"), std::string::npos);
    }
    EXPECT_EQ(CountOf(cli.Out(), "No clients are connected."), 1u);
    EXPECT_NE(cli.Out().find("NEWSOL server stopped!"), std::string::npos);
}

TEST(CliNewSol, StopSignalRunsTheStopSequence)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        CCliProcess cli;
        ASSERT_NE(StartServer(cli), 0);
        cli.Signal(signal);
        EXPECT_EQ(cli.Wait(), 0);
        EXPECT_NE(cli.Out().find("NEWSOL server stopped!"), std::string::npos);
    }
}

TEST(CliNewSol, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"}, {"--port", "65536"}, {"--port", "-1"}, {"--port"}, {"--bogus", "1"}, {"extra"},
        {"--port", "1", "--port", "2"}};
    for (const auto& args : cases) {
        std::string name;
        for (const std::string& arg : args)
            name += arg + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> all = {"newsol"};
        all.insert(all.end(), args.begin(), args.end());
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(all));
        EXPECT_EQ(cli.Wait(), 2);
        EXPECT_EQ(cli.Out(), "");
        EXPECT_EQ(CountOf(cli.Err(), "\n"), 1u);
        EXPECT_EQ(cli.Err().rfind("kestrune-cli: newsol: ", 0), 0u) << cli.Err();
    }
}

} // namespace
