// The faults a step applied, as the JUnit and JSON-lines reports list them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "scenario/report/report_console.h"
#include "scenario/report/report_json.h"
#include "scenario/report/report_junit.h"

namespace {

// Gives one hand-built result of two steps to the JUnit, JSON-lines and console writers and checks
// that faults appear on the step that carries them and not on the other. No message is sent: the
// faults, their message counts and the seed are plain data set here. The plain step has to stay
// first, because the JSON test reads the lines in step order and the console test indexes
// vecSteps.
ScenarioResult FaultedResult()
{
    ScenarioResult result;
    result.strName = "faults";
    StepResult plain;
    plain.strName = "plain";
    plain.strKind = "send";
    StepResult faulted;
    faulted.strName = "faulted";
    faulted.strKind = "send";
    // One count of 1 and one above it, so that both "(1 message)" and "(3 messages)" are checked.
    faulted.vecFaults = {{"split 4B/50ms", 1}, {"delay 1s", 3}};
    faulted.nFaultSeed = 42;
    result.vecSteps = {plain, faulted};
    return result;
}

TEST(FaultReport, JUnitListsEachFaultAndTheSeedAsProperties)
{
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(BuildJUnitReport(FaultedResult()).c_str()));
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    const pugi::xml_node plain = suite.find_child_by_attribute("testcase", "name", "plain");
    EXPECT_FALSE(plain.child("properties")) << "a step without faults gets no properties";
    const pugi::xml_node properties =
        suite.find_child_by_attribute("testcase", "name", "faulted").child("properties");
    std::vector<std::string> seen;
    for (const pugi::xml_node& property : properties.children("property"))
        seen.push_back(std::string(property.attribute("name").value()) + "=" +
                       property.attribute("value").value());
    // Comparing the whole list pins the order too: the faults as vecFaults holds them, then the
    // seed.
    EXPECT_EQ(seen, (std::vector<std::string>{"fault=split 4B/50ms (1 message)",
                                              "fault=delay 1s (3 messages)", "fault_seed=42"}));
}

TEST(FaultReport, JsonLinesCarryTheFaultsOnlyOnTheStepThatAppliedThem)
{
    std::istringstream lines(BuildJsonLinesReport(FaultedResult()));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_FALSE(nlohmann::json::parse(line).contains("faults"));
    ASSERT_TRUE(std::getline(lines, line));
    const nlohmann::json faulted = nlohmann::json::parse(line);
    ASSERT_EQ(faulted["faults"].size(), 2u);
    EXPECT_EQ(faulted["faults"][0]["fault"], "split 4B/50ms");
    EXPECT_EQ(faulted["faults"][1]["messages"], 3);
    EXPECT_EQ(faulted["fault_seed"], 42);
}

TEST(FaultReport, ConsoleLineNamesTheFaultsOfAFaultedStepOnly)
{
    const ScenarioResult result = FaultedResult();
    EXPECT_EQ(FormatConsoleStepLine(result.vecSteps[0]).find("faults"), std::string::npos);
    // The closing bracket is part of the text sought, so a message count added inside the brackets
    // would fail here.
    EXPECT_NE(FormatConsoleStepLine(result.vecSteps[1]).find("[faults: split 4B/50ms, delay 1s]"),
              std::string::npos);
}

} // namespace
