// kestrune-cli newsol, run as a child process against loopback clients.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "emulators/newsol_frame.h"
#include "emulators/newsol_server.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "support/cli_process.h"
#include "support/free_ports.h"
#include "support/loopback_listener.h"
#include "support/wait_until.h"

namespace {

// Runs "kestrune-cli newsol" as a child process, connects TCP clients to the ports it listens on,
// types lines into its standard input, and checks the frames the clients read along with the
// child's output and exit code. The child works on its own time, so the tests wait for a log text
// before taking the step that depends on it. In particular, a client must be logged as activated
// before a camera number is typed, or the frame could be raised without it. Standard output holds
// the server's log and standard error the complaints about input or ports. A quit line, the end of
// input or a stop signal ends the server with exit code 0.
size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Starts "newsol --port 0" and reads the port it listens on from its first line.
uint16_t StartServer(CCliProcess& cli)
{
    // 0 serves as the failure value, because a listening server reports the real port it was given
    // and not the 0 it was asked for. Callers must check for it before connecting.
    if (!cli.Start({"newsol", "--port", "0"}) || !cli.WaitForOut("NEWSOL Server Listen("))
        return 0;
    std::smatch match;
    // The match refers into the searched string, so the output is kept in a local variable until
    // the number has been read.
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

    // The second value is the smallest 32-bit integer. It is written as a subtraction because
    // 2147483648 does not fit an int, so negating it would give a wider type.
    for (const int32_t camera : {7, -2147483647 - 1}) {
        SCOPED_TRACE(camera);
        ASSERT_TRUE(cli.Write(std::to_string(camera) + "\n"));
        const auto expected = BuildNewSolEventFrame(camera);
        std::vector<uint8_t> frame(24);
        ASSERT_EQ(TcpRecv(client.Get(), frame.data(), 24, kCliWaitMs), 24);
        EXPECT_EQ(frame, std::vector<uint8_t>(expected.begin(), expected.end()));
        EXPECT_TRUE(cli.WaitForOut("  - Event Trigger Camera[" + std::to_string(camera) + "]\n"));
    }
    // This is the logged frame of camera 7: 24 bytes, with the camera as 07 just before the
    // closing 7E.
    EXPECT_TRUE(std::regex_search(cli.Out(), std::regex(R"(SENT\[newsol-worker\[\d+\]\]: 7E F4 F2 E7 00 11 06 )"
                                                        R"(61 64 6D 69 6E 00 00 00 00 00 00 00 00 00 00 07 7E \n)")));

    // The spaces around the word must not keep it from being recognised.
    ASSERT_TRUE(cli.Write("  quit \n"));
    EXPECT_EQ(cli.Wait(), 0);
    const std::string out = cli.Out();
    const size_t stopping = out.find(" NEWSOL stopping all workers...\n");
    ASSERT_NE(stopping, std::string::npos);
    // The search starts at the "stopping" line, so a "stopped" line printed before it would not
    // count.
    EXPECT_NE(out.find(" NEWSOL server stopped!\n", stopping), std::string::npos);
    EXPECT_EQ(out.find("abnormal exit"), std::string::npos);
    EXPECT_EQ(cli.Err(), "");
    // Every line carries its time stamp.
    EXPECT_TRUE(std::regex_match(out, std::regex(R"((\d\d:\d\d:\d\d [^\n]*\n)+)")));
}

// Anything but a full 24-byte read gives an empty vector. It can never equal an expected frame, so
// a timeout or a closed connection fails the caller's comparison.
std::vector<uint8_t> ReadFrame(int socket)
{
    std::vector<uint8_t> frame(24);
    if (TcpRecv(socket, frame.data(), 24, kCliWaitMs) != 24)
        return {};
    return frame;
}

// Copies the built frame into a vector so that it compares directly with the result of ReadFrame.
std::vector<uint8_t> EventFrame(int32_t camera)
{
    const auto frame = BuildNewSolEventFrame(camera);
    return std::vector<uint8_t>(frame.begin(), frame.end());
}

TEST(CliNewSol, NumbersTypedAtOnceReachEveryClientEachAsItsOwnFrame)
{
    CCliProcess cli;
    const uint16_t port = StartServer(cli);
    ASSERT_NE(port, 0);
    CSocketHandle clients[2];
    for (size_t i = 0; i < 2; ++i) {
        clients[i] = CSocketHandle(TcpConnect("127.0.0.1", port));
        ASSERT_TRUE(clients[i].IsValid());
        // Clients join one at a time, and the count must reach 1 and then 2. Both are therefore
        // active before the numbers are typed, and neither can miss the first frames.
        ASSERT_TRUE(WaitUntil([&] { return CountOf(cli.Out(), " activated..") == i + 1; }, kCliWaitMs));
    }

    // One write holding 200 numbers, as a script pipes them in.
    constexpr int32_t kNumbers = 200;
    std::string typed;
    for (int32_t camera = 1; camera <= kNumbers; ++camera)
        typed += std::to_string(camera) + "\n";
    ASSERT_TRUE(cli.Write(typed));
    // The clients are read one after the other, so the second one's 200 frames wait in its
    // connection meanwhile. Each client must see 1 to 200 in order, with no frame lost, merged or
    // repeated.
    for (CSocketHandle& client : clients) {
        for (int32_t camera = 1; camera <= kNumbers; ++camera)
            ASSERT_EQ(ReadFrame(client.Get()), EventFrame(camera)) << "camera " << camera;
    }
    ASSERT_TRUE(cli.WaitForOut("  - Event Trigger Camera[" + std::to_string(kNumbers) + "]\n"));
    // Each frame is logged once per client, which makes 2 * 200 = 400 lines. The line for number
    // 200 may show up for one client while the other's are still being written, so the total is
    // waited for.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(cli.Out(), "  - Event Trigger Camera[") == 2 * kNumbers; },
                          kCliWaitMs));
    EXPECT_EQ(CountOf(cli.Out(), "No clients are connected."), 0u);
    ASSERT_TRUE(cli.Write("quit\n"));
    EXPECT_EQ(cli.Wait(), 0);
}

TEST(CliNewSol, PortRangeServesOneBellPerPortAndRoutesByPort)
{
    // The three ports must be adjacent, since the range is given as first-last; the result is the
    // lowest of them.
    const uint16_t first = FindFreePorts(3);
    ASSERT_NE(first, 0);
    const std::string p0 = std::to_string(first);
    const std::string p1 = std::to_string(first + 1);
    const std::string p2 = std::to_string(first + 2);
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"newsol", "--port", p0 + "-" + p2}));
    for (const std::string& port : {p0, p1, p2})
        ASSERT_TRUE(cli.WaitForOut("[" + port + "] ")) << cli.Out();
    // The bells are asked for out of order because nothing fixes which of them listens first.
    ASSERT_TRUE(cli.WaitForOut("NEWSOL Server Listen(" + p2 + ")"));
    ASSERT_TRUE(cli.WaitForOut("NEWSOL Server Listen(" + p0 + ")"));
    ASSERT_TRUE(cli.WaitForOut("NEWSOL Server Listen(" + p1 + ")"));

    CSocketHandle client0(TcpConnect("127.0.0.1", first));
    CSocketHandle client1(TcpConnect("127.0.0.1", static_cast<uint16_t>(first + 1)));
    ASSERT_TRUE(client0.IsValid());
    ASSERT_TRUE(client1.IsValid());
    // [^\n]* keeps the port prefix and "activated.." on the same line, so one bell's activation
    // cannot pass for another's.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string out = cli.Out();
        return std::regex_search(out, std::regex("\\[" + p0 + "\\] [^\n]* activated\\.\\.")) &&
               std::regex_search(out, std::regex("\\[" + p1 + "\\] [^\n]* activated\\.\\."));
    }, kCliWaitMs)) << cli.Out();

    // PORT:CAMERA reaches that bell only: the next frame the other client reads is the one for
    // every bell that follows.
    ASSERT_TRUE(cli.Write(p1 + ":9\n"));
    EXPECT_EQ(ReadFrame(client1.Get()), EventFrame(9));
    // first + 7 lies outside the range first to first + 2, so no bell has it. Waiting for the end
    // of the error line shows that the entry was dealt with before the next one is typed.
    ASSERT_TRUE(cli.Write(std::to_string(first + 7) + ":9\n"));
    ASSERT_TRUE(cli.WaitForErr("\n"));
    ASSERT_TRUE(cli.Write("4\n"));
    EXPECT_EQ(ReadFrame(client0.Get()), EventFrame(4));
    EXPECT_EQ(ReadFrame(client1.Get()), EventFrame(4));
    // The bell without a client says so under its own port.
    ASSERT_TRUE(WaitUntil([&] {
        return cli.Out().find("[" + p2 + "] ") != std::string::npos &&
               std::regex_search(cli.Out(), std::regex("\\[" + p2 + "\\] [^\n]*No clients are connected\\."));
    }, kCliWaitMs));

    ASSERT_TRUE(cli.Write("quit\n"));
    EXPECT_EQ(cli.Wait(), 0);
    const std::string out = cli.Out();
    // Every line names its bell, the frames included.
    EXPECT_TRUE(std::regex_match(out, std::regex(R"((\[\d+\] \d\d:\d\d:\d\d [^\n]*\n)+)"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\[" + p1 + "\\] [^\n]*SENT\\[newsol-worker\\[\\d+\\]\\]: 7E F4 F2 E7 [^\n]* 09 7E \n")));
    // Camera 9 was addressed to the second port alone, so the first bell's log must hold no frame
    // ending in 09 7E.
    EXPECT_FALSE(std::regex_search(out, std::regex("\\[" + p0 + "\\] [^\n]*SENT\\[[^\n]* 09 7E \n")));
    for (const std::string& port : {p0, p1, p2})
        EXPECT_NE(out.find("[" + port + "] "), std::string::npos);
    EXPECT_EQ(CountOf(out, "NEWSOL server stopped!"), 3u);
    EXPECT_EQ(cli.Err(), "kestrune-cli: newsol: no bell listens on port " + std::to_string(first + 7) +
                             "; '" + std::to_string(first + 7) + ":9' ignored\n");
}

TEST(CliNewSol, BadLinesAreReportedAndChangeNothing)
{
    CCliProcess cli;
    ASSERT_NE(StartServer(cli), 0);
    // The two long numbers lie one past either end of the 32-bit range. "12abc", "1.5" and "7 8"
    // start with a valid number, so they show that the whole line has to be one.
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
    // A bad line taken for a camera number, such as "12abc" read as 12, would have raised an event
    // and added another of these lines.
    EXPECT_EQ(CountOf(cli.Out(), "No clients are connected."), 1u);
    EXPECT_NE(cli.Out().find("NEWSOL server stopped!"), std::string::npos);
}

TEST(CliNewSol, ABusyPortIsSaidOnceAndTheBellListensOnceItIsFree)
{
    // The listener is held by pointer so that the port can be freed in mid-test, while the child
    // is already retrying.
    auto holder = std::make_unique<CLoopbackListener>(1, EBindAddress::Any);
    ASSERT_TRUE(holder->IsValid());
    const std::string port = std::to_string(holder->Port());
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"newsol", "--port", port}));
    // The interval comes from the server's own constant, so changing the constant does not break
    // the expected text.
    const std::string notice = "kestrune-cli: newsol: port " + port + " is in use; retrying every " +
                               std::to_string(kNewSolListenRetryMs) + " ms until it is free (quit to stop)\n";
    ASSERT_TRUE(cli.WaitForErr(notice)) << cli.Err();
    // The retries stay quiet: no log line until the port is free, then the usual one.
    EXPECT_EQ(cli.Out(), "");
    // From here on only a retry can succeed, so the listen line proves that the child kept trying.
    holder.reset();
    ASSERT_TRUE(cli.WaitForOut("NEWSOL Server Listen(" + port + ")")) << cli.Out();
    cli.CloseInput();
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_EQ(cli.Err(), notice); // said once
}

TEST(CliNewSol, StopSignalRunsTheStopSequence)
{
    // Each signal ends its process, so each gets a fresh one. Exit code 0 and the "stopped" line
    // show that the signal led to an orderly stop rather than killing the child.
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
    // Among the port rows are a reversed range, a range starting at 0, one reaching past 65535 and
    // ones with a part too many or missing. "--fault-every" alone fails because it needs a fault
    // to act on.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "x"}, {"--port", "65536"}, {"--port", "-1"}, {"--port"}, {"--bogus", "1"}, {"extra"},
        {"--port", "1", "--port", "2"}, {"--port", "33002-33000"},
        {"--port", "0-5"}, {"--port", "60000-70000"}, {"--port", "1-2-3"}, {"--port", "5-"},
        {"--fault", "bad-digest"}, {"--fault", "length:70000"}, {"--fault", "hang"},
        {"--fault-every", "2"}};
    for (const auto& args : cases) {
        std::string name;
        for (const std::string& arg : args)
            name += arg + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> all = {"newsol"};
        all.insert(all.end(), args.begin(), args.end());
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(all));
        // No input is typed and no signal sent, so the child has to end by itself. A set of
        // arguments accepted by mistake would leave a server running and fail here.
        EXPECT_EQ(cli.Wait(), 2);
        EXPECT_EQ(cli.Out(), "");
        EXPECT_EQ(CountOf(cli.Err(), "\n"), 1u);
        EXPECT_EQ(cli.Err().rfind("kestrune-cli: newsol: ", 0), 0u) << cli.Err();
    }
}

// A typed "fault FAULT" arms faults for the frames not yet begun, "fault off" clears them, and a
// fault that does not parse gets one line on standard error and changes nothing.
TEST(CliNewSol, TypedFaultLinesArmAndClearFaults)
{
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"newsol", "--port", "0"}));
    ASSERT_TRUE(cli.WaitForOut("NEWSOL Server Listen("));
    std::smatch match;
    const std::string out = cli.Out();
    ASSERT_TRUE(std::regex_search(out, match, std::regex(R"(NEWSOL Server Listen\((\d+)\))")));
    CSocketHandle client(TcpConnect("127.0.0.1", static_cast<uint16_t>(std::stoi(match[1].str()))));
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(cli.WaitForOut(" activated.."));

    ASSERT_TRUE(cli.Write("fault drop\n"));
    ASSERT_TRUE(cli.WaitForOut(" FAULT armed: drop (seed "));
    ASSERT_TRUE(cli.Write("7\n"));
    // The log line shows that camera 7's frame met the armed fault, so the fault can be cleared
    // later without racing that frame.
    ASSERT_TRUE(cli.WaitForOut(" FAULT drop: the frame not sent (frame 1 to client 1)\n"));
    ASSERT_TRUE(cli.Write("fault wobble\n"));
    ASSERT_TRUE(cli.WaitForErr("\n"));
    EXPECT_EQ(cli.Err(), "kestrune-cli: newsol: fault 'wobble': --fault: unknown fault 'wobble'; the "
                         "faults of newsol are: delay, split, slow, truncate, corrupt, length, "
                         "garbage, duplicate, reset, drop, hang; nothing changed\n");
    ASSERT_TRUE(cli.Write("fault off\n"));
    // Camera 8 is typed only after this line; while the drop was still armed, its frame would be
    // lost as well.
    ASSERT_TRUE(cli.WaitForOut(" FAULT off\n"));
    ASSERT_TRUE(cli.Write("8\n"));
    // The dropped frame never came: the first bytes the client reads are camera 8's frame.
    const auto expected = BuildNewSolEventFrame(8);
    std::vector<uint8_t> frame(24);
    ASSERT_EQ(TcpRecv(client.Get(), frame.data(), 24, kCliWaitMs), 24);
    EXPECT_EQ(frame, std::vector<uint8_t>(expected.begin(), expected.end()));
    ASSERT_TRUE(cli.Write("quit\n"));
    EXPECT_EQ(cli.Wait(), 0);
}

} // namespace
