// Reading scenario HTTP steps: what is refused before anything runs, each at its line and column.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/read/scenario_reader.h"

namespace {

// Gives ParseScenarioText small HTTP scenarios and looks only at what reading yields; no request
// is sent. The first test wraps one broken fragment per row in a steps list and compares the start
// of the first problem. The second reads a good scenario and checks the defaults, and which ${...}
// references are filled in now and which are left for the run.
TEST(HttpStepReader, RefusesBadInputAtItsPosition)
{
    struct Case {
        const char* pName;
        const char* pStep; // one step, indented as a list item of steps
        // Compared as a prefix, so a row can stop where the text becomes variable, as the regular
        // expression row does after its colon.
        const char* pProblem;
    };
    const Case cases[] = {
        {"url that does not parse", "  - http: {url: \"ftp://vms/x\"}\n",
         "test.yaml:2:17: http.url: 'ftp://vms/x' does not parse: the URL must start with http:// or https://"},
        {"method not a token", "  - http: {method: \"GE T\", url: \"http://vms/\"}\n",
         "test.yaml:2:20: http.method: 'GE T' is not a method (letters and other token characters, like GET or PROPFIND)"},
        {"pointer that does not parse", "  - http: {url: \"http://vms/\"}\n    expect: {json: {events/0: 1}}\n",
         "test.yaml:3:21: expect.json: 'events/0' is not a JSON Pointer (write /a/0/b; ~0 for '~', ~1 for '/')"},
        {"bad escape in a pointer", "  - http: {url: \"http://vms/\"}\n    capture: {id: {json: /a~2}}\n",
         "test.yaml:3:26: capture.id.json: '/a~2' is not a JSON Pointer (write /a/0/b; ~0 for '~', ~1 for '/')"},
        {"regex that does not compile", "  - http: {url: \"http://vms/\"}\n    expect: {body_matches: \"(a\"}\n",
         "test.yaml:3:28: expect.body_matches: '(a' is not a regular expression: "},
        {"capture name not an identifier", "  - http: {url: \"http://vms/\"}\n    capture: {1st: {header: Location}}\n",
         "test.yaml:3:15: capture: '1st' is not a name (letters, digits and '_', not starting with a digit)"},
        {"unknown comparison", "  - http: {url: \"http://vms/\"}\n    expect: {json: {/a: {\"=>\": 1}}}\n",
         "test.yaml:3:26: expect.json./a: unknown comparison '=>' (==, !=, <, <=, >, >=, length, exists or contains; compare a whole object with ==)"},
        {"status", "  - http: {url: \"http://vms/\"}\n    expect: {status: 2000}\n",
         "test.yaml:3:22: expect.status: '2000' is not a status (a code 100..599, a class like \"2xx\", or a list of them)"},
        {"secret not set", "  - http: {url: \"http://vms/\", auth: {kind: bearer, token_env: KESTRUNE_NOT_SET_X}}\n",
         "test.yaml:2:64: http.auth.token_env: the environment variable 'KESTRUNE_NOT_SET_X' is not set"},
        {"capture used before it is taken",
         "  - http: {url: \"http://vms/${later}\"}\n  - http: {url: \"http://vms/\"}\n    capture: {later: {header: X}}\n",
         "test.yaml:2:17: http.url: undefined variable 'later' (give it with --var later=VALUE)"},
        {"retry without within", "  - http: {url: \"http://vms/\"}\n    retry: {every: 1s}\n",
         "test.yaml:3:12: retry: missing required key 'within'"},
    };
    for (const Case& c : cases) {
        Scenario scenario;
        std::vector<std::string> problems;
        EXPECT_FALSE(ParseScenarioText(std::string("steps:\n") + c.pStep, "test.yaml", {}, scenario, problems))
            << c.pName;
        // Stops before problems[0] is read from an empty list.
        ASSERT_FALSE(problems.empty()) << c.pName;
        // substr copes with a message shorter than the expected text, and a mismatch prints both
        // strings.
        EXPECT_EQ(problems[0].substr(0, std::string(c.pProblem).size()), c.pProblem) << c.pName;
    }
}

// VMS is passed in and gets filled while reading. run_started and id have no value until the run,
// so their references must survive as written.
TEST(HttpStepReader, FillsDefaultsAndKeepsRunValuesForTheRunner)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText("steps:\n"
                                  "  - http: {url: \"http://${VMS}/api?since=${run_started}\"}\n"
                                  "    capture: {id: {json: /id}}\n"
                                  "  - http: {method: DELETE, url: \"http://${VMS}/api/${id}\", body: \"$${x}\"}\n",
                                  "test.yaml", {{"VMS", "10.0.0.5:8080"}}, scenario, problems))
        << problems[0];
    ASSERT_EQ(scenario.vecSteps.size(), 2u);
    const HttpStepSpec& first = scenario.vecSteps[0].http;
    EXPECT_EQ(first.strMethod, "GET");
    EXPECT_EQ(first.strUrl, "http://10.0.0.5:8080/api?since=${run_started}");
    EXPECT_EQ(first.durTimeout, std::chrono::milliseconds(5000));
    EXPECT_FALSE(first.bFollowRedirects);
    // The step has no expect key, yet it gets one status entry of class 2, so any 2xx answer is
    // what it expects by default.
    ASSERT_EQ(first.expect.vecStatuses.size(), 1u);
    EXPECT_EQ(first.expect.vecStatuses[0].nClass, 2);
    // id is accepted here because the step before captures it; without that capture it would be an
    // undefined variable, as in the table above.
    EXPECT_EQ(scenario.vecSteps[1].http.strUrl, "http://10.0.0.5:8080/api/${id}");
    // Reading must keep the doubled dollar: reduced to "${x}" already here, it would look like a
    // reference to a variable x at run time.
    EXPECT_EQ(scenario.vecSteps[1].http.strBody, "$${x}"); // the runner turns it into "${x}"
    // A step without a name is called by its method and URL, with the capture still unfilled.
    EXPECT_EQ(scenario.vecSteps[1].strName, "DELETE http://10.0.0.5:8080/api/${id}");
}

} // namespace
