// kestrune-cli send: the built program run against a loopback VMS.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"
#include "support/run_process.h"

namespace {

using Lines = std::vector<std::string>;

// The printed lines without their time stamps; a line without a stamp stays whole so that the
// comparison shows it.
Lines Messages(const std::string& output)
{
    Lines messages;
    // The nine characters cut are HH:MM:SS and the space after it: "12:34:56 SENT: 7" becomes
    // "SENT: 7".
    for (const std::string& line : SplitLines(output))
        messages.push_back(HasTimeStamp(line) ? line.substr(9) : line);
    return messages;
}

ProcessResult RunCli(const std::vector<std::string>& args)
{
    return RunProcess(KESTRUNE_CLI_PATH, args);
}

// Every row gets its own listener and child process, and is checked twice: by what the program
// prints and by the bytes that arrive. The two can differ, as with text that is converted for the
// wire, so neither check replaces the other.
TEST(CliSend, EachVendorSendsItsAlarmAndExitsZero)
{
    const std::string full(128, 'A');
    struct Case {
        const char* pName;
        std::vector<std::string> vecArgs; // after --host/--port, which the test adds
        FakeVmsAnswers answers;
        std::string strWire;
        Lines vecOutput;
    };
    // The length fields count the whole message, themselves included. For idm camera 12 the text
    // after the prefix has 43 characters, and 4 digits make 0047; the stop message has 14 + 4 =
    // 0018. The twowins message is 74 characters from '@size' to '###'. Camera "010" must go out
    // as 10, not as octal 8. A newkorea message ends in a newline that is printed too, hence the
    // empty second line. The hitek bytes need the explicit length 7, because the zero byte would
    // otherwise end the string.
    const Case cases[] = {
        {"idm", {"send", "idm", "--camera", "12"}, {{full, full}, false},
         "0047CCTV_CALL 12|EMBELL|EMBELL|12|192.168.1.202" "0018CCTV_CALL STOP",
         {"SENT: 0047CCTV_CALL 12|EMBELL|EMBELL|12|192.168.1.202", "RECV: " + full,
          "SENT: 0018CCTV_CALL STOP", "RECV: " + full}},
        {"itg", {"send", "itg", "--camera", "65535"}, {}, "65535", {"SENT: 65535"}},
        {"itg camera with leading zeros is decimal", {"send", "itg", "--camera", "010"}, {}, "10", {"SENT: 10"}},
        {"twowins", {"send", "twowins", "--camera", "7"}, {},
         "@size=0074@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=7###",
         {"SENT: @size=0074@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=7###"}},
        {"newkorea keeps zeros", {"send", "newkorea", "--camera", "007"}, {}, "007\n",
         {"SENT: 007", ""}},
        {"newkorea Korean text goes out in CP949", {"send", "newkorea", "--camera", "\xEA\xB0\x80"}, {},
         "\xB0\xA1\n", {"SENT: \xEA\xB0\x80", ""}},
        {"hitek", {"send", "hitek", "--camera", "010203"}, {},
         std::string("\x50\x4D\x03\x00\x01\x02\x03", 7), {"SENT: 50 4D 03 00 01 02 03"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeVms vms;
        // The port is known only after the start, so the address options are added to the row's
        // arguments afterwards.
        ASSERT_TRUE(vms.Start(c.answers));
        std::vector<std::string> args = c.vecArgs;
        args.insert(args.end(), {"--host", "127.0.0.1", "--port", std::to_string(vms.Port())});
        const ProcessResult result = RunCli(args);
        EXPECT_EQ(result.nExitCode, 0);
        EXPECT_EQ(Messages(result.strStdout), c.vecOutput);
        for (const std::string& line : SplitLines(result.strStdout)) {
            // The empty line left by a newkorea message's own newline carries no stamp.
            if (!line.empty()) {
                EXPECT_TRUE(HasTimeStamp(line)) << line;
            }
        }
        EXPECT_EQ(result.strStderr, "");
        // The bytes are compared only once the connection has closed, because the child's exit
        // alone does not show that the listener has read everything.
        ASSERT_TRUE(vms.WaitForClosed(1));
        EXPECT_EQ(vms.Connections()[0].Received(), c.strWire);
    }
}

// A command that is well formed but whose exchange fails exits with 1, not with the 2 of a usage
// error, and its failure line belongs to standard output with the other log lines.
TEST(CliSend, FailedExchangesPrintTheLineAndExitOne)
{
    CClosedPort closedPort;
    ASSERT_NE(closedPort.Port(), 0);
    CFakeVms hangUp;
    // This listener answers "bye" and hangs up. Three bytes are not a complete answer, so the idm
    // exchange ends there: the expected output has no RECV line and no stop message.
    ASSERT_TRUE(hangUp.Start({{"bye"}, true}));
    const std::string closed = std::to_string(closedPort.Port());
    struct Case {
        const char* pName;
        std::vector<std::string> vecArgs;
        Lines vecOutput;
    };
    // Ports 0 and 65535 pass the argument check and fail only at the connect, so they exit with 1;
    // 65536 is a usage error in the next test. The 65535 row needs that port to have no listener
    // on the test machine.
    const Case cases[] = {
        {"nothing listening", {"send", "itg", "--host", "127.0.0.1", "--port", closed, "--camera", "1"},
         {"Connecting to [127.0.0.1:" + closed + "] failed.."}},
        {"port 0 is refused by the connect", {"send", "hitek", "--host", "127.0.0.1", "--port", "0", "--camera", "1"},
         {"Connecting to [127.0.0.1:0] failed.."}},
        {"port 65535 is refused by the connect",
         {"send", "newkorea", "--host", "127.0.0.1", "--port", "65535", "--camera", "1"},
         {"Connecting to [127.0.0.1:65535] failed.."}},
        {"idm answer and hang-up",
         {"send", "idm", "--host", "127.0.0.1", "--port", std::to_string(hangUp.Port()), "--camera", "5"},
         {"SENT: 0045CCTV_CALL 5|EMBELL|EMBELL|5|192.168.1.202", "Receive a response packet failed.."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const ProcessResult result = RunCli(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 1);
        EXPECT_EQ(Messages(result.strStdout), c.vecOutput);
        EXPECT_EQ(result.strStderr, "");
    }
}

TEST(CliSend, UsageErrorsPrintOneLineOnStderrOnly)
{
    // A real listener stands behind the valid port, so a command that was wrongly accepted would
    // connect and show up in the count at the end.
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    const std::string port = std::to_string(vms.Port());
    struct Case {
        const char* pName;
        std::vector<std::string> vecArgs;
    };
    // Values such as "80a" and "12x" begin with digits, so they catch a parser that stops at the
    // first bad character. 65536 is the first number past 16 bits, for the port as for the camera.
    // A repeated option is refused even when both values are equal.
    const Case cases[] = {
        {"no device kind", {"send"}},
        {"unknown device kind", {"send", "fax", "--host", "127.0.0.1", "--port", port, "--camera", "1"}},
        {"missing host", {"send", "idm", "--port", port, "--camera", "1"}},
        {"missing port", {"send", "itg", "--host", "127.0.0.1", "--camera", "1"}},
        {"missing camera", {"send", "hitek", "--host", "127.0.0.1", "--port", port}},
        {"option without value", {"send", "twowins", "--host", "127.0.0.1", "--port", port, "--camera"}},
        {"unknown option", {"send", "itg", "--host", "127.0.0.1", "--port", port, "--camera", "1", "--loud", "1"}},
        {"stray argument", {"send", "itg", "127.0.0.1", "--port", port, "--camera", "1"}},
        {"repeated option", {"send", "itg", "--host", "127.0.0.1", "--host", "127.0.0.1", "--port", port, "--camera", "1"}},
        {"port not a number", {"send", "itg", "--host", "127.0.0.1", "--port", "80a", "--camera", "1"}},
        {"port above 16 bits", {"send", "itg", "--host", "127.0.0.1", "--port", "65536", "--camera", "1"}},
        {"negative port", {"send", "newkorea", "--host", "127.0.0.1", "--port", "-1", "--camera", "1"}},
        {"empty port", {"send", "hitek", "--host", "127.0.0.1", "--port", "", "--camera", "1"}},
        {"camera above 16 bits", {"send", "idm", "--host", "127.0.0.1", "--port", port, "--camera", "65536"}},
        {"camera not a number", {"send", "twowins", "--host", "127.0.0.1", "--port", port, "--camera", "12x"}},
        {"negative camera", {"send", "itg", "--host", "127.0.0.1", "--port", port, "--camera", "-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const ProcessResult result = RunCli(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 2);
        EXPECT_EQ(result.strStdout, "");
        const Lines errorLines = SplitLines(result.strStderr);
        // This has to be an ASSERT, since the next line reads the first element.
        ASSERT_EQ(errorLines.size(), 1u) << result.strStderr;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(errorLines[0].rfind("kestrune-cli: ", 0), 0u) << errorLines[0];
    }
    // No usage error may reach the VMS.
    EXPECT_EQ(vms.ConnectionCount(), 0);
}

TEST(CliSend, HelpListsEverySendCommand)
{
    const ProcessResult result = RunCli({"--help"});
    EXPECT_EQ(result.nExitCode, 0);
    // The kinds are listed by hand, so a new device kind must be added here to be covered.
    for (const char* kind : {"idm", "itg", "twowins", "newkorea", "hitek"})
        EXPECT_NE(result.strStdout.find(std::string("kestrune-cli send ") + kind), std::string::npos) << kind;
}

} // namespace
