// kestrune-cli run: the built program runs scenario files against a loopback VMS.

#include <cstdio>
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// The IDM bell reads each answer until its buffer is full; a full answer ends the wait at once.
std::string FullAnswer(const std::string& text)
{
    // "CALL OK" is 7 bytes and gets 121 NULs. The text must fit in 128 bytes, since a longer one
    // would make the unsigned count wrap.
    return text + std::string(128 - text.size(), '\0');
}

// Gives each test its own folder and its own loopback VMS, so the connection counts start at zero
// and belong to that test alone.
class CliRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT that fails in SetUp keeps the test body from running, so no test goes on with
        // a port that nobody listens on.
        ASSERT_TRUE(m_hVms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    }

    // Returns the path even when writing failed, because ASSERT cannot be used in a function that
    // returns a value. Writing the same name again is expected: the rows below reuse "bad.yaml"
    // and "ok.yaml".
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(WriteTestFile(path, text));
        return path;
    }

    std::string Port() const { return std::to_string(m_hVms.Port()); }

    CTempDir m_dir;
    CFakeVms m_hVms;
};

// Each row adds one faulty step after a good one. The good step points at the VMS, so a connection
// count of zero proves that the whole file is checked before the first step runs.
TEST_F(CliRun, BadFilesExitTwoNamingLineAndColumnBeforeAnythingIsSent)
{
    struct Case {
        const char* pName;
        std::string strText;
        // Starts with line and column; the loop cuts the place out of it for the report checks.
        std::string strMessage; // after "kestrune-cli: FILE:"
    };
    const std::string head = "steps:\n  - send: idm\n    host: 127.0.0.1\n    port: " + Port() + "\n    camera: 1\n";
    const Case cases[] = {
        {"unknown key", head + "  - send: idm\n    hots: x\n", "7:5: send step: unknown key 'hots'"},
        {"bad duration", head + "  - wait: soon\n", "6:11: wait: 'soon' is not a duration"},
        {"undefined variable", head + "  - wait: ${PAUSE}\n", "6:11: wait: undefined variable 'PAUSE'"},
        {"unknown server", head + "  - push: { server: bell, camera: 1 }\n", "6:21: push.server: unknown server 'bell'"},
        {"syntax error", head + "  - wait: [1s\n", "7:1: YAML syntax error"},
        {"wrong type", head + "  - send: idm\n    host: 127.0.0.1\n    port: { a: 1 }\n    camera: 1\n",
         "8:11: port: expected a single value, found a mapping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string path = Write("bad.yaml", c.strText);
        const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", path, "--junit", m_dir.File("out.xml"),
                                                                 "--json", m_dir.File("out.jsonl")});
        EXPECT_EQ(run.nExitCode, 2);
        EXPECT_EQ(run.strStdout, "");
        EXPECT_NE(run.strStderr.find("kestrune-cli: " + path + ":" + c.strMessage), std::string::npos) << run.strStderr;
        // The reports still come, each problem a test case in error named by its place, so a CI
        // server shows why nothing ran.
        const std::string place = path + ":" + c.strMessage.substr(0, c.strMessage.find(": "));
        // The number of problems is taken from the error lines and not fixed at one, since a file
        // may have several. Both reports must then agree with it.
        const std::string problems = std::to_string(SplitLines(run.strStderr).size());
        std::string junit, json;
        ASSERT_TRUE(ReadTestFile(m_dir.File("out.xml"), junit));
        // The file gives no name, so the suite is called after the file: bad.yaml becomes "bad".
        // Problems count as errors, not as failures, because no step was tried.
        EXPECT_NE(junit.find("<testsuite name=\"bad\" tests=\"" + problems + "\" failures=\"0\" errors=\"" +
                             problems + "\""),
                  std::string::npos) << junit;
        EXPECT_NE(junit.find("<testcase name=\"" + place + "\""), std::string::npos) << junit;
        EXPECT_NE(junit.find("<error message=\"" + place + ": "), std::string::npos) << junit;
        ASSERT_TRUE(ReadTestFile(m_dir.File("out.jsonl"), json));
        EXPECT_EQ(std::to_string(SplitLines(json).size()), problems) << json;
        EXPECT_NE(json.find("\"name\":\"" + place + "\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"result\":\"error\""), std::string::npos) << json;
        // Both reports are removed so that the next row cannot pass by reading the ones left by
        // this row.
        std::remove(m_dir.File("out.xml").c_str());
        std::remove(m_dir.File("out.jsonl").c_str());
    }
    EXPECT_EQ(m_hVms.ConnectionCount(), 0);

    // Usage errors: one line, exit 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run"}, {"run", Write("ok.yaml", head), "--var", "1X=2"},
          {"run", m_dir.File("missing.yaml")},
          {"run", Write("ok.yaml", head), "--junit", m_dir.File("no/folder/out.xml")}}) {
        // These rows are wrong on the command line and not inside the scenario: no file, a
        // variable name starting with a digit, a missing file, and a report in a folder that does
        // not exist.
        const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, args);
        EXPECT_EQ(run.nExitCode, 2) << args.back();
        EXPECT_EQ(SplitLines(run.strStderr).size(), 1u) << run.strStderr;
        EXPECT_EQ(run.strStdout, "");
    }
    EXPECT_EQ(m_hVms.ConnectionCount(), 0);
}

TEST_F(CliRun, PrintsALinePerStepTheSummaryAndWritesBothReports)
{
    CClosedPort closed;
    const std::string path = Write("lobby.yaml", R"(name: Lobby
defaults: { host: 127.0.0.1, port: "${PORT}" }
steps:
  - { name: bell 1 answered, send: idm, camera: 1, expect: { answer_contains: CALL OK } }
  - { name: bell 2 refused, send: idm, camera: 2, port: "${CLOSED}" }
  - { name: pause, wait: 10ms }
)");
    const ProcessResult run = RunProcess(
        KESTRUNE_CLI_PATH, {"run", path, "--var", "PORT=" + Port(), "--var", "CLOSED=" + std::to_string(closed.Port()),
                            "--junit", m_dir.File("out.xml"), "--json", m_dir.File("out.jsonl")});
    EXPECT_EQ(run.nExitCode, 1) << run.strStderr;
    EXPECT_EQ(run.strStderr, "");
    const std::vector<std::string> lines = SplitLines(run.strStdout);
    // Three steps and the summary. The lines are compared only up to the bracket, because what
    // follows it is not fixed.
    ASSERT_EQ(lines.size(), 4u) << run.strStdout;
    EXPECT_EQ(lines[0].rfind("PASS  bell 1 answered (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("FAIL  bell 2 refused (", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("expected the exchange to succeed; seen failed (connect refused)"), std::string::npos)
        << lines[1];
    const std::string place = " at " + path + ":5"; // the step's line in the file
    // Compares the end of the line with the place. The min keeps the start position from wrapping
    // below zero when the line is shorter, so the check fails with a message and substr does not
    // throw.
    EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), place.size())), place) << lines[1];
    EXPECT_EQ(lines[2].rfind("PASS  pause (", 0), 0u);
    EXPECT_EQ(lines[3], "2 passed, 1 failed");

    std::string junit, json;
    ASSERT_TRUE(ReadTestFile(m_dir.File("out.xml"), junit));
    EXPECT_NE(junit.find("<testsuite name=\"Lobby\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"0\""),
              std::string::npos) << junit;
    EXPECT_NE(junit.find("<failure message=\"expected the exchange to succeed; seen failed (connect refused)"),
              std::string::npos);
    ASSERT_TRUE(ReadTestFile(m_dir.File("out.jsonl"), json));
    const std::vector<std::string> objects = SplitLines(json);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_NE(objects[1].find("\"name\":\"bell 2 refused\",\"kind\":\"send\",\"result\":\"failed\""), std::string::npos)
        << objects[1];
    // The sent text is in the JSON report although --verbose was not given; the option concerns
    // the terminal.
    EXPECT_NE(objects[0].find("CCTV_CALL 1|EMBELL"), std::string::npos) << objects[0];
}

TEST_F(CliRun, VerbosePrintsTheLogLinesAndOnlySkipsTheRest)
{
    const std::string path = Write("two.yaml", "defaults: { host: 127.0.0.1, port: " + Port() +
                                                   ", camera: 5 }\nsteps:\n  - { name: first alarm, send: idm }\n"
                                                   "  - { name: second alarm, send: idm }\n");
    // The filter is in capitals and only part of the name "second alarm", so it must match a
    // substring without regard to case.
    const ProcessResult quiet = RunProcess(KESTRUNE_CLI_PATH, {"run", path, "--only", "SECOND"});
    EXPECT_EQ(quiet.nExitCode, 0);
    const std::vector<std::string> lines = SplitLines(quiet.strStdout);
    // The skipped step prints no line of its own and shows up only in the summary. The connection
    // count then confirms that it sent nothing.
    ASSERT_EQ(lines.size(), 2u) << quiet.strStdout;
    EXPECT_EQ(lines[0].rfind("PASS  second alarm (", 0), 0u);
    EXPECT_EQ(lines[1], "1 passed, 0 failed, 1 skipped");
    EXPECT_EQ(m_hVms.ConnectionCount(), 1);

    const ProcessResult verbose = RunProcess(KESTRUNE_CLI_PATH, {"run", path, "--verbose"});
    EXPECT_EQ(verbose.nExitCode, 0);
    size_t stamped = 0;
    for (const std::string& line : SplitLines(verbose.strStdout))
        stamped += HasTimeStamp(line) ? 1 : 0;
    // Each alarm has four stamped lines, and both alarms run this time: 2 x 4 = 8. Step lines and
    // the summary carry no stamp and are not counted.
    EXPECT_EQ(stamped, 8u) << verbose.strStdout; // SENT, RECV, SENT, RECV for each alarm
    EXPECT_NE(verbose.strStdout.find("CCTV_CALL 5|EMBELL"), std::string::npos);
    EXPECT_EQ(SplitLines(verbose.strStdout).back(), "2 passed, 0 failed");
}

TEST_F(CliRun, SigtermEndsALongWaitWithTheSummarySoFar)
{
    const std::string path = Write("long.yaml", "steps:\n  - { name: quick, wait: 0 }\n  - { name: long, wait: 10m }\n"
                                                "  - { name: never, wait: 0 }\n");
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"run", path}));
    // The signal may go out only after this line has appeared. Sent earlier, it could end the run
    // before "quick" passed, and the summary would not start with one passed step.
    ASSERT_TRUE(cli.WaitForOut("PASS  quick ("));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(), 1);
    const std::vector<std::string> lines = SplitLines(cli.Out());
    ASSERT_FALSE(lines.empty());
    // Only the passed count and the presence of skipped steps are fixed. How the interrupted wait
    // is counted is left open here.
    EXPECT_EQ(lines.back().rfind("1 passed, ", 0), 0u) << cli.Out();
    EXPECT_NE(lines.back().find(" skipped"), std::string::npos) << cli.Out();
}

} // namespace
