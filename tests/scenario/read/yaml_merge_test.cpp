// YAML merge keys in scenario files: what a merge brings, what a step writes itself wins, and a
// problem in merged values is reported where the merge is used.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/read/scenario_reader.h"

namespace {

TEST(YamlMerge, MergedKeysFillStepsAndOwnKeysWin)
{
    Scenario scenario;
    std::vector<std::string> problems;
    const std::string text =
        "steps:\n"
        "  - &api\n"
        "    name: first\n"
        "    http: &request {url: \"http://vms/api/events\", timeout: 2s}\n"
        "    expect: {status: 200}\n"
        "  - <<: *api\n"
        "    name: second\n"
        "  - name: third\n"
        "    http:\n"
        "      <<: *request\n"
        "      method: POST\n"
        "    <<: [{expect: {status: 201}}, {expect: {status: 500}, retry: {within: 1s}}]\n";
    ASSERT_TRUE(ParseScenarioText(text, "m.yaml", {}, scenario, problems))
        << problems[0] << (problems.size() > 1 ? problems[1] : "");
    ASSERT_EQ(scenario.vecSteps.size(), 3u);
    EXPECT_EQ(scenario.vecSteps[1].strName, "second");
    EXPECT_EQ(scenario.vecSteps[1].http.strUrl, "http://vms/api/events");
    EXPECT_EQ(scenario.vecSteps[1].http.expect.vecStatuses.at(0).nCode, 200);
    EXPECT_EQ(scenario.vecSteps[2].http.strMethod, "POST");
    EXPECT_EQ(scenario.vecSteps[2].http.durTimeout, std::chrono::milliseconds(2000));
    EXPECT_EQ(scenario.vecSteps[2].http.expect.vecStatuses.at(0).nCode, 201); // the first source wins
    EXPECT_TRUE(scenario.vecSteps[2].http.optRetry);
    // The anchored step itself is unchanged by the merges that copied it.
    EXPECT_EQ(scenario.vecSteps[0].strName, "first");
}

TEST(YamlMerge, ProblemsPointAtTheMergeThatBroughtThem)
{
    struct Case {
        const char* pName;
        const char* pText;
        const char* pProblem;
    };
    const Case cases[] = {
        {"bad value brought by a merge",
         "defaults: &d {host: 127.0.0.1, port: 99999}\n"
         "steps:\n"
         "  - send: idm\n"
         "    camera: 1\n"
         "    <<: *d\n",
         "m.yaml:5:5: port: expected a whole number from 1 to 65535, found '99999'"},
        // Reported at the anchored step and again, last, where the merge copied it.
        {"unknown key brought by a merge",
         "steps:\n"
         "  - &w {wait: 1s, colour: red}\n"
         "  - <<: *w\n",
         "m.yaml:3:5: wait step: unknown key 'colour'"},
        {"merge of a scalar",
         "steps:\n"
         "  - <<: 3\n"
         "    wait: 1s\n",
         "m.yaml:2:9: <<: expected an alias of a mapping (or a list of them), like <<: *defaults"},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        std::vector<std::string> problems;
        EXPECT_FALSE(ParseScenarioText(c.pText, "m.yaml", {}, scenario, problems)) << c.pName;
        ASSERT_FALSE(problems.empty()) << c.pName;
        EXPECT_EQ(problems.back().substr(0, std::string(c.pProblem).size()), c.pProblem)
            << c.pName << ": " << problems.back();
    }
}

} // namespace
