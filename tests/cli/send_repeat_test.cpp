// kestrune-cli send with repetition: usage rows, figures instead of a flood of lines, bells from
// their own source addresses, and a graceful stop on SIGTERM.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"
#include "support/run_process.h"
#include "support/wait_until.h"

namespace {

ProcessResult RunCli(const std::vector<std::string>& args)
{
    return RunProcess(KESTRUNE_CLI_PATH, args);
}

// Only builds the argument list, so the same call serves RunCli, CCliProcess and the shell command
// below. Extra options go last.
std::vector<std::string> Send(const std::string& kind, uint16_t port, const std::string& camera,
                              const std::vector<std::string>& more)
{
    std::vector<std::string> args = {"send", kind, "--host", "127.0.0.1", "--port",
                                     std::to_string(port), "--camera", camera};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(CliSendRepeat, UsageErrorsBeforeAnythingIsSent)
{
    CFakeVms vms;
    // A listening VMS makes the final count meaningful: an alarm sent in spite of a bad option
    // would connect and be counted.
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const uint16_t port = vms.Port();
    struct Case {
        std::vector<std::string> vecArgs;
        const char* pMessage; // after "kestrune-cli: "
    };
    // Several rows sit just past a limit. Camera range 000000-065536 holds 65537 values, one too
    // many, while 65530-65536 holds 7 and is refused for its upper end. The source range that
    // starts in loopback space fails on its third address, so later addresses are checked too.
    const Case cases[] = {
        {Send("itg", port, "5-1", {}), "send itg: --camera range '5-1' is reversed"},
        {Send("hitek", port, "000000-065536", {}),
         "send hitek: --camera range '000000-065536' is wider than 65536 values"},
        {Send("idm", port, "65530-65536", {}), "send idm: --camera range '65530-65536' goes beyond 65535"},
        {Send("itg", port, "1", {"--rate", "0/s"}),
         "send itg: --rate takes N/s or N/m with N from 1 to 1000000, not '0/s'"},
        {Send("itg", port, "1", {"--rate", "5/h"}),
         "send itg: --rate takes N/s or N/m with N from 1 to 1000000, not '5/h'"},
        {Send("itg", port, "1", {"--concurrency", "0"}),
         "send itg: --concurrency takes a whole number from 1 to 10000, not '0'"},
        {Send("itg", port, "1", {"--concurrency", "10001"}),
         "send itg: --concurrency takes a whole number from 1 to 10000, not '10001'"},
        {Send("itg", port, "1", {"--count", "0"}),
         "send itg: --count takes a whole number from 1 to 1000000000000, not '0'"},
        {Send("itg", port, "1", {"--count", "3", "--duration", "1s"}),
         "send itg: --count and --duration cannot both be given"},
        {Send("itg", port, "1", {"--rate", "5/s", "--interval", "10ms"}),
         "send itg: --rate and --interval cannot both be given"},
        {Send("itg", port, "1", {"--duration", "0s"}),
         "send itg: --duration takes a time like 250ms, 30s or 2m above 0, not '0s'"},
        {Send("itg", port, "1", {"--interval", "fast"}),
         "send itg: --interval takes a time like 200ms, 5s or 2m, not 'fast'"},
        {Send("itg", port, "1", {"--source", "192.0.2.7"}),
         "send itg: --source 192.0.2.7 is not an address of this machine"},
        {Send("itg", port, "1", {"--source", "127.255.255.254-128.0.0.1"}),
         "send itg: --source 128.0.0.0 is not an address of this machine"},
        {Send("itg", port, "1", {"--source", "127.0.0.9-127.0.0.2"}),
         "send itg: --source range '127.0.0.9-127.0.0.2' is reversed"},
        {Send("itg", port, "1", {"--source", "10.0.0.0-10.1.0.0"}),
         "send itg: --source range '10.0.0.0-10.1.0.0' is wider than 65536 addresses"},
        {Send("itg", port, "1", {"--source", "bell7"}),
         "send itg: --source 'bell7' is not an IPv4 address or range A.B.C.D-E.F.G.H"},
        {Send("idm", port, "1", {"--answer-wait", "fast"}),
         "send idm: --answer-wait takes full or first, not 'fast'"},
        {Send("itg", port, "1", {"--answer-wait", "first"}), "send itg: unknown option '--answer-wait'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pMessage);
        const ProcessResult result = RunCli(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 2);
        EXPECT_EQ(result.strStdout, "");
        EXPECT_EQ(result.strStderr, std::string("kestrune-cli: ") + c.pMessage + "\n");
    }
    EXPECT_EQ(vms.ConnectionCount(), 0);
}

// Sorts the output into stamped alarm lines and unstamped figures, then checks each group, so the
// order between them does not matter.
TEST(CliSendRepeat, ManyAlarmsPrintFiguresAndTheLinesOnlyWhenVerbose)
{
    struct Case {
        const char* pName;
        std::vector<std::string> vecMore;
        size_t nLogLines;
    };
    const Case cases[] = {
        {"quiet", {"--count", "12", "--concurrency", "3"}, 0},
        {"verbose", {"--count", "12", "--concurrency", "3", "--verbose"}, 12},
        {"one alarm by count still shows its line", {"--count", "1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeVms vms;
        ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
        const ProcessResult result = RunCli(Send("itg", vms.Port(), "7", c.vecMore));
        EXPECT_EQ(result.nExitCode, 0) << result.strStderr;
        EXPECT_EQ(result.strStderr, ""); // no progress line: standard error is not a terminal
        size_t logLines = 0;
        std::vector<std::string> figures;
        for (const std::string& line : SplitLines(result.strStdout)) {
            if (HasTimeStamp(line)) {
                // Nine characters of stamp and gap vary per run and are skipped.
                EXPECT_EQ(line.substr(9), "SENT: 7");
                ++logLines;
            } else {
                figures.push_back(line);
            }
        }
        EXPECT_EQ(logLines, c.nLogLines);
        // nLogLines also picks the count: 1 is the single-alarm row, while 0 and 12 both belong to
        // rows sending 12. A row with another --count needs more than this.
        const std::string count = c.nLogLines == 1 ? "1" : "12";
        ASSERT_EQ(figures.size(), 3u) << result.strStdout;
        EXPECT_EQ(figures[0], "alarms: " + count + " started, " + count + " succeeded, 0 failed");
        // Measured values vary, so only the start of the line is compared; rfind at position 0
        // matches nowhere else.
        EXPECT_EQ(figures[1].rfind("rate: ", 0), 0u);
        EXPECT_EQ(figures[2].rfind("latency: p50 ", 0), 0u);
        // The CLI can exit before the VMS has noticed the last close, hence a wait.
        EXPECT_TRUE(vms.WaitForClosed(std::stoi(count)));
    }
}

// The five refused connections share one reason, so they are grouped into one entry with its
// count. Exit code 1 stands for failed alarms, 2 for usage errors.
TEST(CliSendRepeat, FailuresAreCountedByReasonAndExitOne)
{
    CClosedPort closed;
    const ProcessResult result =
        RunCli(Send("idm", closed.Port(), "1", {"--count", "5", "--rate", "1000/s"}));
    EXPECT_EQ(result.nExitCode, 1);
    const std::vector<std::string> lines = SplitLines(result.strStdout);
    ASSERT_EQ(lines.size(), 5u) << result.strStdout;
    EXPECT_EQ(lines[0], "alarms: 5 started, 0 succeeded, 5 failed (connect refused: 5)");
    // No alarm succeeded: no latency to show, rather than zeros that look fast.
    EXPECT_EQ(lines[2], "latency: p50 -, p90 -, p99 -, max -");
    EXPECT_EQ(lines[3], "exchange: p50 -, p90 -, p99 -, max -");
    EXPECT_EQ(lines[4].rfind("late starts: ", 0), 0u);
}

// The milliseconds of "NAME: p50 X ms, ..." in the figures; -1 when missing.
double P50Of(const std::string& out, const std::string& name)
{
    // The leading newline ties the name to the start of a line, so the output's first line is
    // never matched. stod stops at the unit. A run without a success prints '-', on which stod
    // throws, so use this for runs with at least one success.
    const std::string head = "\n" + name + ": p50 ";
    const size_t at = out.find(head);
    if (at == std::string::npos)
        return -1.0;
    return std::stod(out.substr(at + head.size()));
}

TEST(CliSendRepeat, IdmLatencyIsTheVmsAnswerAndTheExchangeHasItsOwnLine)
{
    // The VMS answers at once with brief answers; the bell still waits its 2 s per answer unless
    // told to stop at the first bytes.
    struct Case {
        const char* pName;
        std::vector<std::string> vecMore;
        double nMinExchangeMs;
        double nMaxExchangeMs;
    };
    // Two answers at 2000 ms each make a full wait of at least 4000 ms, with 700 ms allowed for
    // overhead: below 4700. Stopping at the first bytes leaves only the allowance.
    const Case cases[] = {
        {"full wait (default)", {}, 2.0 * 2000, 2.0 * 2000 + 700},
        {"answer-wait first", {"--answer-wait", "first"}, 0, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeVms vms;
        // false keeps the connection open after the answers, so the bell's own wait decides when
        // an exchange ends.
        ASSERT_TRUE(vms.Start({{"EVENT-OK", "STOP-OK"}, false}));
        // Four at once, so a row lasts about one exchange rather than four.
        std::vector<std::string> more = {"--count", "4", "--concurrency", "4"};
        more.insert(more.end(), c.vecMore.begin(), c.vecMore.end());
        const ProcessResult result = RunCli(Send("idm", vms.Port(), "1", more));
        EXPECT_EQ(result.nExitCode, 0) << result.strStdout << result.strStderr;
        const double latency = P50Of(result.strStdout, "latency");
        const double exchange = P50Of(result.strStdout, "exchange");
        // The latency is the VMS's instant answer, never the bell's own 2 s wait: far below it
        // however loaded the machine (a fixed few milliseconds failed under load).
        EXPECT_GE(latency, 0.0) << result.strStdout;
        EXPECT_LT(latency, 1000.0) << result.strStdout;
        EXPECT_GE(exchange, c.nMinExchangeMs) << result.strStdout;
        EXPECT_LT(exchange, c.nMaxExchangeMs) << result.strStdout;
        // The bytes on the wire are the same either way.
        ASSERT_TRUE(vms.WaitForClosed(4));
        // Two messages back to back, each led by a four-digit length that counts itself: 4 + 41 =
        // 45 for the call, 4 + 14 = 18 for the stop. The 0018 follows the address without a
        // separator.
        for (const FakeVmsConnection& connection : vms.Connections())
            EXPECT_EQ(connection.Received(),
                      "0045CCTV_CALL 1|EMBELL|EMBELL|1|192.168.1.2020018CCTV_CALL STOP");
    }
}

// The connection opens and an answer arrives, yet the alarm fails because the VMS hangs up; this
// must not be mixed up with a refused connection.
TEST(CliSendRepeat, AVmsThatAnswersThenClosesIsCountedUnderItsOwnReason)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{"bye"}, true}));
    const ProcessResult result = RunCli(Send("idm", vms.Port(), "1", {"--count", "3"}));
    EXPECT_EQ(result.nExitCode, 1);
    const std::vector<std::string> lines = SplitLines(result.strStdout);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "alarms: 3 started, 0 succeeded, 3 failed "
                        "(answered, then the VMS closed the connection: 3)");
}

// Cameras and source addresses advance together, the first alarm taking the first of both. The
// leading zero of 08 must reach the wire.
TEST(CliSendRepeat, EachBellFromItsOwnSourceAddressAndCamera)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const ProcessResult result = RunCli(Send("newkorea", vms.Port(), "08-10",
                                             {"--source", "127.0.0.2-127.0.0.4"}));
    EXPECT_EQ(result.nExitCode, 0) << result.strStderr;
    // One alarm per camera of the range when no count is given.
    ASSERT_TRUE(vms.WaitForClosed(3));
    // Keyed by peer, so the order of connections does not matter. Two alarms from one address
    // would overwrite each other and leave the map short.
    std::map<std::string, std::string> seen;
    for (const FakeVmsConnection& connection : vms.Connections())
        seen[connection.strPeer] = connection.Received();
    const std::map<std::string, std::string> expected = {
        {"127.0.0.2", "08\n"}, {"127.0.0.3", "09\n"}, {"127.0.0.4", "10\n"}};
    EXPECT_EQ(seen, expected);
}

// Without --count, a single alarm prints its line alone; --count 1 above adds the three figures.
TEST(CliSendRepeat, OneSourceAddressWithOneAlarmBehavesAsBefore)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const ProcessResult result = RunCli(Send("itg", vms.Port(), "3", {"--source", "127.0.0.5"}));
    EXPECT_EQ(result.nExitCode, 0);
    const std::vector<std::string> lines = SplitLines(result.strStdout);
    ASSERT_EQ(lines.size(), 1u) << result.strStdout; // the one line, no figures
    EXPECT_EQ(lines[0].substr(9), "SENT: 3");
    ASSERT_TRUE(vms.WaitForClosed(1));
    EXPECT_EQ(vms.Connections().at(0).strPeer, "127.0.0.5");
}

TEST(CliSendRepeat, RunningOutOfDescriptorsCountsAsFailuresWithTheReason)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime checks memory through a pipe of its own; with every descriptor
    // taken those checks misfire, so this case runs in the plain and ThreadSanitizer builds.
    GTEST_SKIP() << "descriptor exhaustion confuses the AddressSanitizer/UBSan runtime";
#endif
    // A VMS that never answers holds every connection for the answer's wait, so 40 at once
    // cannot all get a descriptor under a limit of 24.
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    // The limit holds for the shell and, through exec, for the CLI it becomes, while the test and
    // its fake VMS keep their own.
    std::string command = "ulimit -n 24 && exec '" + std::string(KESTRUNE_CLI_PATH) + "'";
    // Single quotes keep each argument whole, provided none contains a single quote itself.
    for (const std::string& arg : Send("idm", vms.Port(), "1", {"--count", "40", "--concurrency", "40"}))
        command += " '" + arg + "'";
    const ProcessResult result = RunProcess("/bin/sh", {"-c", command});
    EXPECT_EQ(result.nExitCode, 1) << result.strStderr;
    const std::vector<std::string> lines = SplitLines(result.strStdout);
    ASSERT_FALSE(lines.empty());
    // Alarms that do get a descriptor fail too, as no answer comes; so none of the 40 succeeds.
    EXPECT_EQ(lines[0].rfind("alarms: 40 started, 0 succeeded, 40 failed (", 0), 0u) << lines[0];
    // The count after the reason is left open, since it depends on the descriptors already in use.
    EXPECT_NE(lines[0].find("connect failed (Too many open files): "), std::string::npos) << lines[0];
}

TEST(CliSendRepeat, SigtermStopsStartingAndPrintsTheFiguresSoFar)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    CCliProcess cli;
    // 1000000 alarms at 200 per second take 5000 seconds, so only the signal can end this run in
    // time.
    ASSERT_TRUE(cli.Start(Send("itg", vms.Port(), "1", {"--count", "1000000", "--rate", "200/s"})));
    // Some alarms have reached the VMS: the run is under way.
    ASSERT_TRUE(WaitUntil([&] { return vms.ConnectionCount() >= 3; }, kCliWaitMs));
    cli.Signal(SIGTERM);
    // A stopped run exits with 1, like a run with failures.
    EXPECT_EQ(cli.Wait(), 1);
    const std::string out = cli.Out();
    // The counts vary, so the alarms line is matched by its end.
    EXPECT_NE(out.find(" failed (stopped)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nlatency: p50 "), std::string::npos) << out;
    // The line must give the alarms really started, not the number asked for.
    EXPECT_EQ(out.find("alarms: 1000000 started"), std::string::npos) << out;
}

} // namespace
