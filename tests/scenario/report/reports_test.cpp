// The reports of a scenario run, read back the way their readers read them.

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <pugixml.hpp>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "scenario/report/report_console.h"
#include "scenario/report/report_json.h"
#include "scenario/report/report_junit.h"
#include "scenario/report/report_text.h"
#include "scenario/report/step_text.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;

// Runs the JUnit, JSON-lines and console writers over hand-made results and checks what comes out,
// reading the XML back through pugixml and comparing the JSON and console output as text. Step
// makes one result with a given outcome and time, and MixedResult combines five of them with
// figures, log lines and hostile bytes. Several tests index vecSteps or the lines made from it, so
// the order in MixedResult is part of their expectations. The last test checks the UTF-8 helpers
// directly.
StepResult Step(const std::string& name, EStepOutcome outcome, int ms)
{
    StepResult step;
    step.strName = name;
    step.strKind = "send";
    step.eOutcome = outcome;
    step.durStep = milliseconds(ms);
    step.expected.eWhat = EStepExpected::Text;
    step.expected.strText = "ok";
    if (outcome != EStepOutcome::Passed) {
        step.seen.eWhat = EStepSeen::Text;
        step.seen.strText = "connect refused";
        step.strFailureType = outcome == EStepOutcome::Skipped ? "" : "exchange";
    }
    return step;
}

// A result with every outcome and texts a report must escape.
ScenarioResult MixedResult()
{
    ScenarioResult result;
    result.strName = "Lobby <alarms> & \"clips\"";
    result.strFile = "lobby.yaml";
    result.vecSteps.push_back(Step("passes", EStepOutcome::Passed, 12));
    result.vecSteps.push_back(Step("fails", EStepOutcome::Failed, 5000));
    result.vecSteps.push_back(Step("fails too", EStepOutcome::Failed, 7));
    result.vecSteps.push_back(Step("cannot run", EStepOutcome::Error, 1));
    result.vecSteps.push_back(Step("skipped", EStepOutcome::Skipped, 0));
    // What a VMS may send: control characters, a NUL, malformed UTF-8, markup.
    result.vecSteps[1].seen.eWhat = EStepSeen::Text;
    // The length 17 covers the literal up to and including the line break. The NUL is added as a
    // string of its own because appending a C string would stop at it. After it come a byte that
    // is never valid, a lead byte without its continuation, an encoded surrogate (ED A0 80) and
    // the valid U+AC00.
    result.vecSteps[1].seen.strText = std::string("answer \x01\x1F<b>&\"'\r\n", 17) + std::string(1, '\0') +
                              "\xFF\xC3 \xED\xA0\x80 \xEA\xB0\x80";
    result.vecSteps[1].vecLogLines = {"12:00:00 SENT: 0046CCTV_CALL", std::string("bin \x02\x7F", 6)};
    // One figure of each unit, and a latency there is none of.
    result.vecSteps[0].vecFigures = {CountFigure("started", 200), FractionFigure("success_rate", 199.0 / 200.0),
                               PerSecondFigure("achieved_rate_per_s", 812.25),
                               TimeFigure("p99_ms", std::chrono::microseconds(1203)),
                               TimeFigure("max_ms", std::nullopt)};
    return result;
}

TEST(JUnitReport, CountsMatchTheElementsAndTextSurvivesEscaping)
{
    const ScenarioResult result = MixedResult();
    const std::string xml = BuildJUnitReport(result);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(xml.c_str());
    ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset << "\n" << xml;

    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    ASSERT_TRUE(suite);
    EXPECT_STREQ(suite.attribute("name").value(), "Lobby <alarms> & \"clips\"");
    size_t cases = 0, failures = 0, errors = 0, skipped = 0;
    // The times are summed as whole milliseconds, 12 + 5000 + 7 + 1 + 0 = 5020, so the comparison
    // with the totals needs no tolerance. Rounding matters because a value such as 0.012 s times
    // 1000 may land just below 12, and truncation would lose a millisecond.
    long long timeMs = 0;
    for (const pugi::xml_node testCase : suite.children("testcase")) {
        ++cases;
        failures += testCase.child("failure") ? 1 : 0;
        errors += testCase.child("error") ? 1 : 0;
        skipped += testCase.child("skipped") ? 1 : 0;
        timeMs += std::llround(testCase.attribute("time").as_double() * 1000);
        EXPECT_STREQ(testCase.attribute("classname").value(), suite.attribute("name").value());
    }
    EXPECT_EQ(cases, 5u);
    EXPECT_EQ(failures, 2u);
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(skipped, 1u);
    // The suite and the root element repeat the same totals, so both are held against the elements
    // counted above.
    for (const pugi::xml_node node : {suite, document.child("testsuites")}) {
        EXPECT_EQ(node.attribute("tests").as_ullong(), cases);
        EXPECT_EQ(node.attribute("failures").as_ullong(), failures);
        EXPECT_EQ(node.attribute("errors").as_ullong(), errors);
        EXPECT_EQ(node.attribute("skipped").as_ullong(), skipped);
        EXPECT_EQ(std::llround(node.attribute("time").as_double() * 1000), timeMs);
    }

    const pugi::xml_node failed = suite.find_child_by_attribute("testcase", "name", "fails");
    const pugi::xml_node failure = failed.child("failure");
    EXPECT_STREQ(failure.attribute("type").value(), "exchange");
    const std::string message = failure.attribute("message").value();
    // XML 1.0 cannot carry most control characters, so they are expected as visible text such as
    // \x01. The line break must come back unchanged: a raw one in an attribute would be read as a
    // space, so it has to be written as character references.
    EXPECT_NE(message.find("expected ok; seen answer \\x01\\x1F<b>&\"'\r\n\\x00"), std::string::npos) << message;
    // Malformed bytes became U+FFFD; the valid Hangul syllable stayed.
    EXPECT_NE(message.find("\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEA\xB0\x80"),
              std::string::npos) << message;
    // The log keeps one line per entry, each ended by a line break. DEL is spelled out as \x7F
    // here, while the JSON report is expected to keep it as a raw byte.
    EXPECT_EQ(std::string(failed.child_value("system-out")),
              "12:00:00 SENT: 0046CCTV_CALL\nbin \\x02\\x7F\n");
    const pugi::xml_node error = suite.find_child_by_attribute("testcase", "name", "cannot run").child("error");
    // An error gives only what was seen, without the "expected ok; seen" that a failure's message
    // has.
    EXPECT_STREQ(error.attribute("message").value(), "connect refused");
    // The property values read as they always have.
    std::vector<std::pair<std::string, std::string>> properties;
    for (const pugi::xml_node property :
         suite.find_child_by_attribute("testcase", "name", "passes").child("properties").children("property"))
        properties.emplace_back(property.attribute("name").value(), property.attribute("value").value());
    // The values are rounded for people: 199/200 becomes 99.50%, and 812.25, a tie at one decimal,
    // becomes 812.2. The JSON report is expected to keep 0.995 and 812.25. A latency without a
    // value is "-" here and null there.
    EXPECT_EQ(properties, (std::vector<std::pair<std::string, std::string>>{
                              {"started", "200"}, {"success_rate", "99.50%"}, {"achieved_rate_per_s", "812.2"},
                              {"p99_ms", "1.203"}, {"max_ms", "-"}}));
}

TEST(JUnitReport, EmptyRunIsAValidSuiteOfNothing)
{
    ScenarioResult result;
    result.strName = "empty";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(BuildJUnitReport(result).c_str()));
    // The default of -1 keeps a missing attribute from passing as a count of 0.
    EXPECT_EQ(document.child("testsuites").child("testsuite").attribute("tests").as_int(-1), 0);
}

TEST(JsonLinesReport, OneEscapedObjectPerStep)
{
    const ScenarioResult result = MixedResult();
    const std::string json = BuildJsonLinesReport(result);
    std::vector<std::string> lines;
    // Splitting by hand rather than with getline also checks that the last object ends in a line
    // break. Line breaks inside the texts must be escaped, or the line count below would exceed
    // the number of steps.
    for (size_t at = 0; at < json.size();) {
        const size_t end = json.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(json.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), result.vecSteps.size());
    // Comparing the whole line pins the key order and the number formats. There is no file or line
    // key, because Step sets no place.
    EXPECT_EQ(lines[0], "{\"suite\":\"Lobby <alarms> & \\\"clips\\\"\",\"name\":\"passes\",\"kind\":\"send\","
                        "\"result\":\"passed\",\"duration_ms\":12.000,\"expected\":\"ok\",\"seen\":\"\","
                        "\"failure_type\":\"\",\"log\":[],\"log_lines_left_out\":0,"
                        "\"figures\":{\"started\":200,\"success_rate\":0.995,\"achieved_rate_per_s\":812.25,"
                        "\"p99_ms\":1.203,\"max_ms\":null}}");
    EXPECT_NE(lines[1].find("\"seen\":\"answer \\u0001\\u001F<b>&\\\"'\\r\\n\\u0000\xEF\xBF\xBD\xEF\xBF\xBD "
                            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEA\xB0\x80\""),
              std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"log\":[\"12:00:00 SENT: 0046CCTV_CALL\",\"bin \\u0002\x7F\"]"),
              std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find("\"result\":\"error\""), std::string::npos);
    EXPECT_NE(lines[4].find("\"result\":\"skipped\""), std::string::npos);
}

TEST(ConsoleReport, OneLinePerStepAndTheSummary)
{
    const ScenarioResult result = MixedResult();
    EXPECT_EQ(FormatConsoleStepLine(result.vecSteps[0]), "PASS  passes (12 ms)");
    EXPECT_EQ(FormatConsoleStepLine(result.vecSteps[2]), "FAIL  fails too (7 ms): expected ok; seen connect refused");
    const std::string line = FormatConsoleStepLine(result.vecSteps[1]);
    // The seen text of this step holds a line break, which must not split the console line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.rfind("FAIL  fails (5.00 s): expected ok; seen answer", 0), 0u) << line;
    // A skipped step has no console line of its own and shows only in the summary.
    EXPECT_EQ(FormatConsoleStepLine(result.vecSteps[4]), "");
    // The step with an error counts as failed here: two failures and one error make 3. The summary
    // below drops the skipped part when there is nothing to count.
    EXPECT_EQ(FormatConsoleSummary(result.vecSteps), "1 passed, 3 failed, 1 skipped");
    std::vector<StepResult> allPassed(3, Step("p", EStepOutcome::Passed, 1));
    EXPECT_EQ(FormatConsoleSummary(allPassed), "3 passed, 0 failed");
}

// A step read from a file carries its place: the FAIL line ends with it, JUnit and JSON give it as
// pytest's file and line; a result made by the runner itself (starting servers) has none.
TEST(StepPlace, FailLinesAndReportsNameTheStepsLine)
{
    ScenarioResult result;
    result.strName = "lobby";
    result.strFile = "checks/lobby.yaml";
    StepResult written = Step("bell 2", EStepOutcome::Failed, 7);
    written.expected.eWhat = EStepExpected::Text;
    written.expected.strText = "ok";
    written.seen.eWhat = EStepSeen::Text;
    written.seen.strText = "connect refused";
    written.strFile = "checks/lobby.yaml";
    written.nLine = 12;
    // The second step keeps its place unset, like a result that comes from no line of a file.
    result.vecSteps = {written, Step("start servers", EStepOutcome::Error, 1)};

    EXPECT_EQ(FormatConsoleStepLine(result.vecSteps[0]),
              "FAIL  bell 2 (7 ms): expected ok; seen connect refused at checks/lobby.yaml:12");
    EXPECT_EQ(FormatConsoleStepLine(result.vecSteps[1]).find(" at "), std::string::npos);

    pugi::xml_document junit;
    ASSERT_TRUE(junit.load_string(BuildJUnitReport(result).c_str()));
    const pugi::xml_node first = junit.select_node("//testcase[@name='bell 2']").node();
    EXPECT_STREQ(first.attribute("file").value(), "checks/lobby.yaml");
    EXPECT_EQ(first.attribute("line").as_int(), 12);
    // An empty attribute handle means that the attribute is absent, which reading it as a number
    // could not tell from 0.
    EXPECT_TRUE(junit.select_node("//testcase[@name='start servers']").node().attribute("line").empty());

    const std::string json = BuildJsonLinesReport(result);
    EXPECT_NE(json.find(",\"file\":\"checks/lobby.yaml\",\"line\":12}\n"),
              std::string::npos) << json;
    // The search starts at the first line's end, so it looks only at the second step's object.
    EXPECT_EQ(json.find("\"line\":", json.find('\n')), std::string::npos) << json;
}

TEST(ReportText, ValidUtf8KeepsGoodSequencesOnly)
{
    EXPECT_EQ(ValidUtf8("abc \xEA\xB0\x80 \xF0\x9F\x94\x94"), "abc \xEA\xB0\x80 \xF0\x9F\x94\x94");
    // C0 AF would be a two-byte spelling of '/'. Both bytes are replaced, one U+FFFD for each, as
    // in the cases below.
    EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");             // overlong
    EXPECT_EQ(ValidUtf8("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // > U+10FFFF
    EXPECT_EQ(ValidUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");             // truncated
    // U+FFFE is well-formed UTF-8 but not a character XML allows, so the whole three-byte sequence
    // gives one U+FFFD, not three.
    EXPECT_EQ(XmlEscapeUtf8("\xEF\xBF\xBE"), "\xEF\xBF\xBD");                  // U+FFFE
}

} // namespace
