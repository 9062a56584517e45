// kestrune-cli send with --fault: usage errors before anything is sent, the seed that makes a run
// repeatable at any concurrency, the FAULT lines after each alarm's lines and the figures' line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_plan.h"
#include "support/cli_process.h"
#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/tshark.h"
#include "support/wait_until.h"

namespace {

ProcessResult RunCli(const std::vector<std::string>& args)
{
    return RunProcess(KESTRUNE_CLI_PATH, args);
}

std::vector<std::string> Send(const std::string& kind, uint16_t port, const std::string& camera,
                              const std::vector<std::string>& more)
{
    std::vector<std::string> args = {"send", kind, "--host", "127.0.0.1", "--port",
                                     std::to_string(port), "--camera", camera};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(CliSendFault, UsageErrorsBeforeAnythingIsSent)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const uint16_t port = vms.Port();
    struct Case {
        std::vector<std::string> vecArgs;
        const char* pMessage; // after "kestrune-cli: "
    };
    const Case cases[] = {
        {Send("idm", port, "1", {"--fault", "wobble"}),
         "send idm: --fault: unknown fault 'wobble'; the faults of send idm are: delay, split, "
         "slow, truncate, corrupt, length, garbage, duplicate, reset, hang, linger"},
        {Send("itg", port, "1", {"--fault", "length:5"}),
         "send itg: --fault: length does not fit send itg: an ITG alarm is the camera number as "
         "text, with no length field"},
        {Send("hitek", port, "010203", {"--fault", "corrupt:9"}),
         "send hitek: --fault: corrupt: offset 9 is past the end of the 7-byte message of send hitek"},
        {Send("itg", port, "1", {"--fault", "split:0"}),
         "send itg: --fault: split: a piece must be a whole number of bytes from 1 to 1048576, not '0'"},
        {Send("idm", port, "1", {"--fault", "hang", "--fault", "split:4"}),
         "send idm: --fault: hang and split:4 contradict each other"},
        {Send("itg", port, "1", {"--fault-every", "3"}),
         "send itg: --fault-every, --fault-after, --fault-probability and --seed need a --fault"},
        {Send("itg", port, "1", {"--seed", "3"}),
         "send itg: --fault-every, --fault-after, --fault-probability and --seed need a --fault"},
        {Send("itg", port, "1", {"--fault", "reset", "--fault-probability", "0"}),
         "send itg: --fault-probability takes a number above 0 and at most 1, not '0'"},
        {Send("itg", port, "1", {"--fault", "reset", "--fault-probability", "1.5"}),
         "send itg: --fault-probability takes a number above 0 and at most 1, not '1.5'"},
        {Send("itg", port, "1", {"--fault", "reset", "--fault-every", "0"}),
         "send itg: --fault-every takes a whole number from 1 to 1000000000000, not '0'"},
        {Send("itg", port, "1", {"--fault", "reset", "--seed", "-1"}),
         "send itg: --seed takes a whole number from 0 to 9007199254740991, not '-1'"},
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

// The alarm numbers of the FAULT lines and the bytes the VMS got, for one run.
struct FaultedRun {
    std::set<int> setNumbers;
    std::multiset<std::string> setReceived;
    std::string strFiguresLine;
};

FaultedRun RunFaulted(const std::string& concurrency)
{
    CFakeVms vms;
    EXPECT_TRUE(vms.Start(FakeVmsAnswers{}));
    const ProcessResult result =
        RunCli(Send("itg", vms.Port(), "7",
                    {"--count", "80", "--rate", "200/s", "--concurrency", concurrency, "--fault",
                     "garbage:6", "--fault-probability", "0.2", "--seed", "77", "--verbose"}));
    EXPECT_EQ(result.nExitCode, 0) << result.strStderr << result.strStdout;
    FaultedRun run;
    const std::regex faultLine("FAULT garbage: 6 random bytes instead of the message \\(alarm ([0-9]+)\\)");
    for (const std::string& line : SplitLines(result.strStdout)) {
        std::smatch match;
        const std::string message = HasTimeStamp(line) ? line.substr(9) : line;
        if (std::regex_match(message, match, faultLine))
            run.setNumbers.insert(std::stoi(match[1]));
        else if (message.rfind("faults: ", 0) == 0)
            run.strFiguresLine = message;
    }
    EXPECT_TRUE(vms.WaitForClosed(80));
    for (const FakeVmsConnection& connection : vms.Connections()) {
        if (connection.Received() != "7")
            run.setReceived.insert(connection.Received());
    }
    return run;
}

// One thread or eight: the same alarms get the fault, with the same bytes, and the figures count
// them; the numbers are the ones the engine picks for the seed.
TEST(CliSendFault, SameSeedSameAlarmsAndBytesAtAnyConcurrency)
{
    const FaultedRun one = RunFaulted("1");
    const FaultedRun eight = RunFaulted("8");
    EXPECT_EQ(one.setNumbers, eight.setNumbers);
    EXPECT_EQ(one.setReceived, eight.setReceived);

    FaultSelection selection;
    selection.nProbability = 0.2;
    selection.bSeedGiven = true;
    selection.nSeed = 77;
    std::string error;
    const auto plan = BuildFaultPlan({"garbage:6"}, selection, EFaultFront::Itg, error);
    ASSERT_TRUE(plan) << error;
    std::set<int> expected;
    std::multiset<std::string> expectedBytes;
    for (int k = 1; k <= 80; ++k) {
        if (plan->Selects(k)) {
            expected.insert(k);
            CFaultRandom random = plan->RandomFor(k);
            expectedBytes.insert(random.Bytes(6));
        }
    }
    EXPECT_EQ(one.setNumbers, expected);
    EXPECT_EQ(one.setReceived, expectedBytes);
    EXPECT_EQ(one.strFiguresLine, "faults: " + std::to_string(expected.size()) + " applied (seed 77)");
}

// Without --seed one is picked and logged first; the figures name it, also when no alarm was
// faulted; a FAULT line follows its alarm's own line.
TEST(CliSendFault, SeedLoggedFirstAndFaultLinesFollowTheAlarm)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const ProcessResult none = RunCli(Send("itg", vms.Port(), "7",
                                           {"--count", "3", "--fault", "reset", "--fault-every", "10"}));
    EXPECT_EQ(none.nExitCode, 0) << none.strStderr;
    const std::vector<std::string> lines = SplitLines(none.strStdout);
    ASSERT_FALSE(lines.empty());
    std::smatch match;
    const std::string first = lines.front().substr(9);
    ASSERT_TRUE(std::regex_match(first, match, std::regex("FAULT seed ([0-9]+)"))) << first;
    EXPECT_EQ(lines.back(), "faults: 0 applied (seed " + match[1].str() + ")");
    // The logged seed can be given back.
    const ProcessResult again = RunCli(Send("itg", vms.Port(), "7",
                                            {"--count", "3", "--fault", "reset", "--fault-every",
                                             "10", "--seed", match[1].str()}));
    EXPECT_EQ(again.nExitCode, 0) << again.strStderr;
    EXPECT_EQ(SplitLines(again.strStdout).back(), lines.back());

    const ProcessResult some = RunCli(Send("itg", vms.Port(), "7",
                                           {"--count", "4", "--fault", "reset", "--fault-after",
                                            "2", "--seed", "5", "--verbose"}));
    EXPECT_EQ(some.nExitCode, 0) << some.strStderr;
    std::vector<std::string> messages;
    for (const std::string& line : SplitLines(some.strStdout))
        messages.push_back(HasTimeStamp(line) ? line.substr(9) : line);
    ASSERT_GE(messages.size(), 6u) << some.strStdout;
    EXPECT_EQ(messages[0], "SENT: 7");
    EXPECT_EQ(messages[1], "SENT: 7");
    EXPECT_EQ(messages[2], "SENT: 7");
    EXPECT_EQ(messages[3], "FAULT reset: the connection reset after the message (alarm 3)");
    EXPECT_EQ(messages[4], "SENT: 7");
    EXPECT_EQ(messages[5], "FAULT reset: the connection reset after the message (alarm 4)");
    EXPECT_EQ(messages.back(), "faults: 2 applied (seed 5)");
}

// An IDM alarm that a fault keeps from its answer fails, counted under its kind with the fault
// named; one alarm exits 1 like any failed alarm.
TEST(CliSendFault, IdmAlarmWithoutAnswerFailsWithTheFaultNamed)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const ProcessResult many = RunCli(Send("idm", vms.Port(), "1",
                                           {"--count", "3", "--fault", "reset", "--seed", "1"}));
    EXPECT_EQ(many.nExitCode, 1);
    EXPECT_NE(many.strStdout.find("alarms: 3 started, 0 succeeded, 3 failed"), std::string::npos)
        << many.strStdout;
    EXPECT_NE(many.strStdout.find("(fault reset)"), std::string::npos) << many.strStdout;
    EXPECT_NE(many.strStdout.find("faults: 3 applied (seed 1)"), std::string::npos);

    const ProcessResult one = RunCli(Send("idm", vms.Port(), "1", {"--fault", "reset", "--seed", "1"}));
    EXPECT_EQ(one.nExitCode, 1);
    const std::vector<std::string> lines = SplitLines(one.strStdout);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(9),
              "FAULT reset: the connection reset after the message (alarm 1)");
}

// Ctrl-C while a fault holds the alarm (hang:30s) ends the run at once, as Ctrl-C ends a run
// today: one alarm exits 1; a repeat prints its figures marked stopped and exits 1.
TEST(CliSendFault, CtrlCCutsAFaultsWaitShort)
{
    struct Case {
        const char* pName;
        std::vector<std::string> vecMore;
        const char* pShown; // a part of standard output
    };
    const Case cases[] = {
        {"one alarm", {}, "FAULT hang: nothing sent, the connection held 30 s, then closed (alarm 1)\n"},
        {"a repeat", {"--count", "2"}, " failed (stopped)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeVms vms;
        ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
        std::vector<std::string> more = {"--fault", "hang:30s", "--seed", "1"};
        more.insert(more.end(), c.vecMore.begin(), c.vecMore.end());
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(Send("itg", vms.Port(), "7", more)));
        // The fault is holding the connection.
        ASSERT_TRUE(WaitUntil([&] { return vms.ConnectionCount() == 1; }, kCliWaitMs));
        cli.Signal(SIGINT);
        // Well before the fault's 30 s.
        EXPECT_EQ(cli.Wait(kCliWaitMs), 1) << cli.Out() << cli.Err();
        EXPECT_NE(cli.Out().find(c.pShown), std::string::npos) << cli.Out();
        EXPECT_EQ(cli.Err(), "");
        EXPECT_TRUE(vms.WaitForClosed(1));
        EXPECT_EQ(vms.ConnectionCount(), 1);
    }
}

// A capture shows each fault where it acted: the comment sits on the packet the fault changed
// or on the reset that ended the connection.
TEST(CliSendFault, TheCaptureShowsTheFaultWhereItActed)
{
    SKIP_WITHOUT_TSHARK();
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    CTempDir dir;
    const std::string file = dir.File("fault.pcapng");
    const ProcessResult result =
        RunCli(Send("itg", vms.Port(), "7", {"--count", "2", "--fault", "corrupt:0:0x41",
                                             "--fault", "reset", "--fault-every", "2", "--seed",
                                             "1", "--capture", file}));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    const std::vector<std::string> commented =
        TsharkFields(file, "frame.comment contains \"FAULT\"",
                     {"tcp.stream", "tcp.flags.reset", "tcp.payload", "frame.comment"});
    ASSERT_EQ(commented.size(), 2u);
    // The second alarm's stream: its changed byte ("A", 0x41), then its reset.
    EXPECT_EQ(commented[0], "1|0|41|FAULT corrupt: byte 0 changed from 0x37 to 0x41 (alarm 2)");
    EXPECT_EQ(commented[1], "1|1||FAULT reset: the connection reset after the message (alarm 2)");
}

} // namespace
