// Repeated send steps: the repetition keys checked as the CLI checks its options, the alarms run
// through the load engine against a loopback fake VMS, and the figures bounded and reported.

#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "emulators/idm_networks.h"
#include "load/duration_text.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/report_json.h"
#include "scenario/report/report_junit.h"
#include "scenario/report/step_text.h"
#include "scenario/run/scenario_runner.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"

namespace {

struct BadRepeatCase {
    const char* pName;
    const char* pKeys;    // lines after the send step's head, indented by four blanks
    int nLine;
    int nColumn;
    const char* pMessage; // a part of the first problem after "FILE:LINE:COLUMN: "
};

class BadRepeatTest : public ::testing::TestWithParam<BadRepeatCase> {};

// The head takes lines 1-4; a row's first key sits on line 5, column 5.
const char* const kRepeatHead = "steps:\n  - send: idm\n    host: 127.0.0.1\n    port: 9\n";

TEST_P(BadRepeatTest, NamesLineColumnAndReadsNothingRunnable)
{
    const BadRepeatCase& c = GetParam();
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_FALSE(ParseScenarioText(std::string(kRepeatHead) + c.pKeys, "bad.yaml", {}, scenario, problems))
        << c.pName;
    ASSERT_FALSE(problems.empty());
    const std::string prefix = "bad.yaml:" + std::to_string(c.nLine) + ":" + std::to_string(c.nColumn) + ": ";
    EXPECT_EQ(problems[0].rfind(prefix, 0), 0u) << c.pName << ": " << problems[0];
    EXPECT_NE(problems[0].find(c.pMessage), std::string::npos) << c.pName << ": " << problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadRepeatTest,
    ::testing::Values(
        BadRepeatCase{"reversed_camera_range", "    camera: \"100-1\"\n", 5, 13, "camera"},
        BadRepeatCase{"too_wide_camera_range", "    camera: \"0-70000\"\n", 5, 13, "camera"},
        BadRepeatCase{"camera_range_past_number", "    camera: \"65000-65600\"\n", 5, 13, "goes beyond 65535"},
        BadRepeatCase{"zero_rate", "    camera: 1\n    rate: 0/s\n", 6, 11, "rate takes N/s or N/m with N from 1 to 1000000, not '0/s'"},
        BadRepeatCase{"rate_not_rate", "    camera: 1\n    rate: fast\n", 6, 11, "rate takes N/s or N/m with N from 1 to 1000000, not 'fast'"},
        BadRepeatCase{"zero_concurrency", "    camera: 1\n    concurrency: 0\n", 6, 18, "concurrency"},
        BadRepeatCase{"too_much_concurrency", "    camera: 1\n    concurrency: 10001\n", 6, 18, "concurrency"},
        BadRepeatCase{"count_and_duration", "    camera: 1\n    count: 5\n    duration: 2s\n", 7, 15,
                      "count and duration cannot both be given"},
        BadRepeatCase{"rate_and_interval", "    camera: 1\n    rate: 5/s\n    interval: 1s\n", 7, 15,
                      "rate and interval cannot both be given"},
        BadRepeatCase{"zero_count", "    camera: 1\n    count: 0\n", 6, 12, "count"},
        BadRepeatCase{"bad_duration", "    camera: 1\n    duration: soon\n", 6, 15, "duration"},
        BadRepeatCase{"foreign_source", "    camera: 1\n    source: 192.0.2.1\n", 6, 13,
                      "192.0.2.1 is not an address of this machine"},
        BadRepeatCase{"reversed_source_range", "    camera: 1\n    source: 127.0.0.9-127.0.0.2\n", 6, 13, "source"},
        BadRepeatCase{"figure_on_single_alarm", "    camera: 1\n    expect: { p99: \"< 200ms\" }\n", 6, 20,
                      "applies to repeated send steps only"},
        BadRepeatCase{"figure_without_comparison", "    camera: 1\n    count: 2\n    expect: { p99: 200ms }\n",
                      7, 20, "must start with >="},
        BadRepeatCase{"rate_over_hundred", "    camera: 1\n    count: 2\n    expect: { success_rate: \">= 101%\" }\n",
                      7, 29, "percentage 0..100"},
        BadRepeatCase{"answer_on_repeated", "    camera: \"1-3\"\n    expect: { answer_contains: OK }\n", 6, 32,
                      "applies to a single alarm"}),
    [](const ::testing::TestParamInfo<BadRepeatCase>& row) { return std::string(row.param.pName); });

// The IDM bell reads each answer until its buffer is full; an answer that fills it ends the
// wait at once instead of at the answer time-out.
std::string FullAnswer(const std::string& text)
{
    return text + std::string(kIdmAnswerCapacity - text.size(), '\0');
}

// The camera of the CCTV call a connection carried ("CCTV_CALL 7|..."), empty when none.
std::string CalledCamera(const FakeVmsConnection& connection)
{
    const std::string received = connection.Received();
    const std::string marker = "CCTV_CALL ";
    const size_t at = received.find(marker);
    if (at == std::string::npos)
        return std::string();
    const size_t end = received.find('|', at);
    return received.substr(at + marker.size(), end == std::string::npos ? std::string::npos
                                                                          : end - at - marker.size());
}

std::map<std::string, StepFigure> Figures(const StepResult& step)
{
    std::map<std::string, StepFigure> figures;
    for (const StepFigure& figure : step.vecFigures)
        figures.emplace(figure.strName, figure);
    return figures;
}

TEST(RepeatedSendStep, RunsThePlanThroughTheLoadEngineAndBoundsItsFigures)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    Scenario scenario;
    std::vector<std::string> problems;
    // No successful exchange can take a minute: the bell's own time-outs end it long before.
    ASSERT_TRUE(ParseScenarioText(R"(
name: burst
defaults: { host: 127.0.0.1, port: "${VMS}" }
steps:
  - name: burst of forty
    send: idm
    camera: "11-15"
    count: 40
    concurrency: 4
    expect: { success_rate: ">= 99%", p99: "> 1m" }
)", "burst.yaml", {{"VMS", std::to_string(vms.Port())}}, scenario, problems))
        << (problems.empty() ? "" : problems[0]);

    CRecordingLog sink;
    ScenarioRunOptions options;
    options.pLogSink = &sink;
    CScenarioRunner runner(options);
    ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 1u);
    const StepResult& step = result.vecSteps[0];

    // Forty exchanges at the VMS, the five cameras of the range in turn, eight times each.
    ASSERT_TRUE(vms.WaitForClosed(40));
    std::map<std::string, int> cameras;
    for (const FakeVmsConnection& connection : vms.Connections())
        ++cameras[CalledCamera(connection)];
    EXPECT_EQ(cameras, (std::map<std::string, int>{{"11", 8}, {"12", 8}, {"13", 8}, {"14", 8}, {"15", 8}}));

    // The success rate held, the impossible p99 did not; both sides of the failure are shown.
    EXPECT_EQ(step.eOutcome, EStepOutcome::Failed);
    EXPECT_EQ(step.strFailureType, "figures");
    EXPECT_NE(ExpectedText(step).find("success_rate >= 99.00%"), std::string::npos) << ExpectedText(step);
    EXPECT_NE(ExpectedText(step).find("p99 > 60000.000 ms"), std::string::npos) << ExpectedText(step);
    EXPECT_NE(SeenText(step).find("p99 "), std::string::npos) << SeenText(step);
    EXPECT_EQ(SeenText(step).find("success_rate"), std::string::npos) << SeenText(step);

    const auto figures = Figures(step);
    EXPECT_EQ(figures.at("started").nCount, 40u);
    EXPECT_EQ(figures.at("succeeded").nCount, 40u);
    EXPECT_EQ(figures.at("failed").nCount, 0u);
    EXPECT_EQ(figures.at("success_rate").eUnit, EFigureUnit::Fraction);
    EXPECT_EQ(figures.at("success_rate").nValue, 1.0);
    for (const char* name : {"achieved_rate_per_s", "p50_ms", "p90_ms", "p99_ms", "max_ms", "late_starts"})
        EXPECT_EQ(figures.count(name), 1u) << name;
    EXPECT_TRUE(figures.at("p99_ms").optTime.has_value()); // every alarm succeeded

    // The step kept its alarms' lines: each alarm logs four, so 160 arrived, a hundred were kept
    // and one line says how many were left out.
    ASSERT_EQ(step.vecLogLines.size(), 101u);
    EXPECT_NE(step.vecLogLines.back().find("(60 more alarm log lines left out)"), std::string::npos)
        << step.vecLogLines.back();

    // The same figures in both files; the JUnit counts match their elements.
    const std::string json = BuildJsonLinesReport(result);
    EXPECT_NE(json.find("\"figures\":{\"started\":40,\"succeeded\":40,\"failed\":0,"),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"success_rate\":1.0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\":\"failed\""), std::string::npos);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(BuildJUnitReport(result).c_str()));
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_EQ(suite.attribute("tests").as_int(), 1);
    EXPECT_EQ(suite.attribute("failures").as_int(), 1);
    const pugi::xml_node testCase = suite.child("testcase");
    ASSERT_TRUE(testCase.child("failure"));
    EXPECT_NE(std::string(testCase.child("failure").attribute("message").value()).find("p99"),
              std::string::npos);
    std::map<std::string, std::string> junitFigures;
    for (const pugi::xml_node property : testCase.child("properties").children("property"))
        junitFigures[property.attribute("name").value()] = property.attribute("value").value();
    ASSERT_EQ(junitFigures.size(), figures.size());
    EXPECT_EQ(junitFigures.at("started"), "40");
    EXPECT_EQ(junitFigures.at("success_rate"), "100.00%");
    EXPECT_EQ(junitFigures.at("p99_ms"), FormatDuration(*figures.at("p99_ms").optTime,
                                                        EDurationStyle::MillisecondsNumber));
}

TEST(RepeatedSendStep, TextCameraRangeKeepsItsWidthAndSetsTheCount)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText(R"(
steps:
  - send: hitek
    host: 127.0.0.1
    port: 9
    camera: "010101-010103"
    expect: { success_rate: ">= 99%", max: "<= 1m" }
)", "ok.yaml", {}, scenario, problems))
        << (problems.empty() ? "" : problems[0]);
    ASSERT_EQ(scenario.vecSteps.size(), 1u);
    EXPECT_TRUE(scenario.vecSteps[0].send.repeat.bRepeated);
    EXPECT_EQ(scenario.vecSteps[0].send.repeat.load.nCount, 3u); // one alarm per camera of the range
    EXPECT_EQ(scenario.vecSteps[0].send.repeat.cameras.nWidth, 6u);
    EXPECT_EQ(CameraRangeValue(scenario.vecSteps[0].send.repeat.cameras, 2), "010103");
    ASSERT_EQ(scenario.vecSteps[0].send.expect.vecFigures.size(), 2u);
    // Each bound names its figure as a kind, read once here and never parsed again.
    EXPECT_EQ(scenario.vecSteps[0].send.expect.vecFigures[0].eFigure, EBoundFigure::SuccessRate);
    EXPECT_EQ(scenario.vecSteps[0].send.expect.vecFigures[0].nPercent, 99.0);
    EXPECT_EQ(scenario.vecSteps[0].send.expect.vecFigures[1].eFigure, EBoundFigure::Max);
    EXPECT_EQ(scenario.vecSteps[0].send.expect.vecFigures[1].eCompare, EFigureCompare::AtMost);
    EXPECT_EQ(scenario.vecSteps[0].send.expect.vecFigures[1].durLimit, std::chrono::minutes(1));
}

} // namespace
