// kestrune-cli run with an HTTP step: --verbose prints the step's request and answer lines, the
// JSON and HTML reports carry them in the step's log, and the step's token is in none of them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

TEST(CliRunHttpLog, VerboseAndReportsShowTheExchangeWithoutTheToken)
{
    ::setenv("KESTRUNE_TEST_CLI_TOKEN", "tok-c1i-0042", 1);
    // The VMS repeats the request's Authorization header in its answer.
    CScriptedHttpServer server([](const ScriptedRequest& request) {
        const size_t at = request.strHeader.find("Authorization: ");
        const std::string echoed = at == std::string::npos
                                       ? std::string()
                                       : request.strHeader.substr(at, request.strHeader.find("\r\n", at) - at);
        return CScriptedHttpServer::Answer(200, "{\"echo\":\"" + echoed + "\"}");
    });
    CTempDir dir;
    const std::string url = server.Url("/api/state");
    const std::string scenario = dir.File("state.yaml");
    ASSERT_TRUE(WriteTestFile(scenario, "name: state\nsteps:\n"
                                        "  - name: state read\n"
                                        "    http:\n"
                                        "      url: \"" + url + "\"\n"
                                        "      auth: {kind: bearer, token_env: KESTRUNE_TEST_CLI_TOKEN}\n"
                                        "    expect: {status: 200, body_contains: never there}\n"));
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", scenario, "--verbose", "--json",
                                                             dir.File("out.jsonl"), "--html", dir.File("out.html")});
    ::unsetenv("KESTRUNE_TEST_CLI_TOKEN");
    EXPECT_EQ(run.nExitCode, 1) << run.strStderr;
    std::vector<std::string> logged;
    for (const std::string& line : SplitLines(run.strStdout))
        if (line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ')
            logged.push_back(line.substr(9));
    ASSERT_EQ(logged.size(), 3u) << run.strStdout;
    EXPECT_EQ(logged[0], "SEND: GET " + url);
    EXPECT_EQ(logged[1].rfind("RECV: HTTP/1.1 200 Scripted (", 0), 0u) << logged[1];
    EXPECT_EQ(logged[2].rfind("Expectation failed: body: expected to contain \"never there\", seen ", 0), 0u)
        << logged[2];

    std::string json, html;
    ASSERT_TRUE(ReadTestFile(dir.File("out.jsonl"), json));
    ASSERT_TRUE(ReadTestFile(dir.File("out.html"), html));
    const nlohmann::json step = nlohmann::json::parse(SplitLines(json).at(0));
    ASSERT_EQ(step.at("log").size(), 3u) << json;
    EXPECT_EQ(step["log"][0].get<std::string>().substr(9), "SEND: GET " + url);
    EXPECT_NE(html.find("SEND: GET " + url), std::string::npos);
    for (const std::string* text : std::vector<const std::string*>{&run.strStdout, &json, &html})
        EXPECT_EQ(text->find("tok-c1i-0042"), std::string::npos) << *text;
    // The answer did carry it back: the lines and reports show it redacted.
    EXPECT_NE(json.find("Bearer ***"), std::string::npos) << json;
}

} // namespace
