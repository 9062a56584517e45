// kestrune-cli run --data: the built program runs one scenario once per row of a table against a
// loopback VMS; a bad row fails alone before it sends, a bad table stops everything.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "support/fake_vms.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// The IDM bell reads each answer until its buffer is full; a full answer ends the wait at once.
std::string FullAnswer(const std::string& text)
{
    // Pads with zero bytes to 128 in all: "CALL OK" has 7 characters and gets 121. The text must
    // not exceed 128 characters, because the subtraction is unsigned and would wrap to a huge
    // count.
    return text + std::string(128 - text.size(), '\0');
}

// Gives each test its own folder, server and scenario, so files do not collide and connection
// counts start at zero. The scenario leaves NAME, CAMERA and PORT open; a test fills them from the
// table or through --var.
class CliRunData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first reply holds the text the scenario's step expects, so a row that reaches the
        // server passes.
        ASSERT_TRUE(m_hVms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
        m_strScenario = Write("gate.yaml", R"(name: gate
defaults: { host: 127.0.0.1, port: "${PORT}" }
steps:
  - { name: "alarm ${NAME}", send: idm, camera: "${CAMERA}", expect: { answer_contains: CALL OK } }
)");
    }

    // Returns the full path for use on the command line. A write that fails is recorded without
    // ending the test, because the fatal form of the check cannot be used in a function that
    // returns a value.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(WriteTestFile(path, text));
        return path;
    }

    std::string Port() const { return std::to_string(m_hVms.Port()); }

    CTempDir m_dir;
    CFakeVms m_hVms;
    std::string m_strScenario;
};

TEST_F(CliRunData, RunsEveryRowAndReportsEachAsItsOwnSuite)
{
    // Row 2's port is no port: that row fails while being read, the rows around it still run.
    const std::string data = Write("bells.csv", "NAME,CAMERA,PORT\n"
                                                "door-1,11," + Port() + "\n"
                                                "\"door, 2\",12,notaport\n"
                                                "door-3,13," + Port() + "\n");
    const ProcessResult run =
        RunProcess(KESTRUNE_CLI_PATH, {"run", m_strScenario, "--data", data, "--junit", m_dir.File("out.xml"),
                                       "--json", m_dir.File("out.jsonl")});
    // Status 1 stands for a run in which some rows failed; the next test shows status 2 when no
    // row could run.
    EXPECT_EQ(run.nExitCode, 1) << run.strStderr;
    const std::vector<std::string> lines = SplitLines(run.strStdout);
    // Three headers, three results and one summary make 7 lines, and the fixed positions below
    // depend on that.
    ASSERT_EQ(lines.size(), 7u) << run.strStdout;
    EXPECT_EQ(lines[0], "== row 1 of 3: door-1 ==");
    EXPECT_EQ(lines[1].rfind("PASS  alarm door-1 (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "== row 2 of 3: door, 2 ==");
    EXPECT_EQ(lines[3].rfind("FAIL  " + m_strScenario + ":2:", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("(with " + data + " row 2 (line 3))"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "== row 3 of 3: door-3 ==");
    EXPECT_EQ(lines[5].rfind("PASS  alarm door-3 (", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6], "2 passed, 1 failed");
    // Rows 1 and 3 rang their own cameras; row 2 sent nothing.
    ASSERT_EQ(m_hVms.ConnectionCount(), 2);
    // The bar after the number closes it, so camera 110 would not pass for 11.
    EXPECT_NE(m_hVms.Connections()[0].Received().find("CCTV_CALL 11|"), std::string::npos);
    EXPECT_NE(m_hVms.Connections()[1].Received().find("CCTV_CALL 13|"), std::string::npos);

    std::string xml;
    ASSERT_TRUE(ReadTestFile(m_dir.File("out.xml"), xml));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str())) << xml;
    const pugi::xml_node suites = document.child("testsuites");
    EXPECT_EQ(suites.attribute("tests").as_int(), 3);
    // A row that could not be read counts as an error of its suite, while the total still includes
    // it.
    EXPECT_EQ(suites.attribute("errors").as_int(), 1);
    const std::vector<std::string> names{"gate row 1: door-1", "gate row 2: door, 2", "gate row 3: door-3"};
    std::vector<std::string> seen;
    for (const pugi::xml_node suite : suites.children("testsuite")) {
        seen.push_back(suite.attribute("name").value());
        EXPECT_EQ(suite.attribute("tests").as_int(), 1);
        // The class name repeats the suite's full name, row included, which keeps the rows
        // distinct where only test cases are listed.
        EXPECT_EQ(std::string(suite.child("testcase").attribute("classname").value()), seen.back());
    }
    EXPECT_EQ(seen, names);
    // A missing suite or error element yields an empty string here, so the check fails with a
    // readable difference instead of a crash.
    EXPECT_EQ(std::string(suites.find_child_by_attribute("testsuite", "name", names[1].c_str())
                              .child("testcase").child("error").attribute("type").value()), "file");

    std::string json;
    ASSERT_TRUE(ReadTestFile(m_dir.File("out.jsonl"), json));
    const std::vector<std::string> objects = SplitLines(json);
    ASSERT_EQ(objects.size(), 3u) << json;
    // Rows are numbered from 1, so index 1 is row 2, the one with the bad port.
    for (size_t i = 0; i < objects.size(); ++i) {
        const nlohmann::json line = nlohmann::json::parse(objects[i]);
        EXPECT_EQ(line.at("row"), i + 1);
        EXPECT_EQ(line.at("suite"), "gate");
        EXPECT_EQ(line.at("result"), i == 1 ? "error" : "passed");
    }
}

TEST_F(CliRunData, AJsonRowWithoutAColumnFailsAloneNamingRowAndColumn)
{
    const std::string data = Write("bells.json", R"([{"NAME": "door-1", "CAMERA": 21},
  {"NAME": "door-2"},
  {"NAME": "door-3", "CAMERA": 23}])");
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", m_strScenario, "--data", data, "--var", "PORT=" + Port()});
    EXPECT_EQ(run.nExitCode, 1) << run.strStderr;
    EXPECT_NE(run.strStdout.find("undefined variable 'CAMERA'"), std::string::npos) << run.strStdout;
    EXPECT_NE(run.strStdout.find("(" + data + " row 2 (line 2) has no column 'CAMERA')"), std::string::npos)
        << run.strStdout;
    EXPECT_EQ(SplitLines(run.strStdout).back(), "2 passed, 1 failed");
    ASSERT_EQ(m_hVms.ConnectionCount(), 2);
    // Row 2 opened no connection, so index 1 belongs to row 3. Its camera is a JSON number and
    // must reach the server as the text 23.
    EXPECT_NE(m_hVms.Connections()[1].Received().find("CCTV_CALL 23|"), std::string::npos);

    // A column the file never has fails every row: the file cannot run, exit 2 as without --data.
    const std::string none = Write("none.csv", "NAME\ndoor-1\ndoor-2\n");
    const ProcessResult all = RunProcess(KESTRUNE_CLI_PATH, {"run", m_strScenario, "--data", none, "--var", "PORT=" + Port()});
    EXPECT_EQ(all.nExitCode, 2);
    EXPECT_NE(all.strStderr.find("row 2 (line 3) has no column 'CAMERA'"), std::string::npos) << all.strStderr;
    // The count still stands at 2 from the first run, so neither row of this table reached the
    // server.
    EXPECT_EQ(m_hVms.ConnectionCount(), 2);
}

TEST_F(CliRunData, BadTablesAndClashingOutputsAreUsageErrorsBeforeAnythingIsSent)
{
    struct Case {
        const char* pName;
        std::string strText;
        std::string strMessage; // after "kestrune-cli: run: --data: FILE"
    };
    const Case cases[] = {
        {"unterminated quote", "NAME,CAMERA,PORT\n\"door-1,1,1\n", ":2: a quoted field is never closed"},
        {"ragged", "NAME,CAMERA,PORT\ndoor-1,1\n", ":2: row 1 has 2 fields, the header 3"},
        {"empty", "", ": the table is empty"},
        {"not a table", "<html><body>", ":1: column 1: '<html><body>' is not a variable name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string data = Write("bad.csv", c.strText);
        const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", m_strScenario, "--data", data, "--var", "PORT=" + Port()});
        EXPECT_EQ(run.nExitCode, 2);
        EXPECT_EQ(run.strStdout, "");
        // The message must begin with the table's path, directly followed by the place and the
        // reason; text after that is left open.
        EXPECT_EQ(run.strStderr.rfind("kestrune-cli: run: --data: " + data + c.strMessage, 0), 0u) << run.strStderr;
    }
    const std::string data = Write("bells.csv", "NAME,CAMERA\ndoor-1,1\n");
    // The table itself is valid here; the clash is that --json names the same file, and writing
    // results there would destroy the input.
    const ProcessResult clash = RunProcess(KESTRUNE_CLI_PATH, {"run", m_strScenario, "--data", data, "--var",
                                                               "PORT=" + Port(), "--json", data});
    EXPECT_EQ(clash.nExitCode, 2);
    EXPECT_NE(clash.strStderr.find("--json"), std::string::npos) << clash.strStderr;
    EXPECT_NE(clash.strStderr.find("--data"), std::string::npos) << clash.strStderr;
    std::string still;
    ASSERT_TRUE(ReadTestFile(data, still));
    // The refusal has to come before the output file is opened for writing, or the table would
    // already be emptied.
    EXPECT_EQ(still, "NAME,CAMERA\ndoor-1,1\n");
    // Covers the bad tables and the clash together, since they all share this test's one server.
    EXPECT_EQ(m_hVms.ConnectionCount(), 0);
}

} // namespace
