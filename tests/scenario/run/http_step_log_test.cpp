// The log lines of scenario HTTP steps: each attempt's request line, the answer's status line and
// latency, why no answer came, each failed expectation or capture, in the step's own log (which
// every report shows) and on the run's sink, with the step's secret never in any of them.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/secret_text.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/step_text.h"
#include "scenario/run/scenario_runner.h"
#include "support/closed_port.h"
#include "support/recording_log.h"
#include "support/scripted_http_server.h"

namespace {

Scenario Parse(const std::string& text)
{
    Scenario scenario;
    std::vector<std::string> problems;
    EXPECT_TRUE(ParseScenarioText(text, "test.yaml", {}, scenario, problems))
        << (problems.empty() ? "" : problems[0]);
    return scenario;
}

// The lines without their "HH:MM:SS " stamp; each must have one.
std::vector<std::string> Messages(const std::vector<std::string>& lines)
{
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        EXPECT_TRUE(HasTimeStamp(line)) << line;
        messages.push_back(line.size() >= 9 ? line.substr(9) : line);
    }
    return messages;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The latency part of an answer line, " (N.NNN ms)", replaced by " (T)" so lines compare exactly.
std::string WithoutLatency(const std::string& message)
{
    const size_t open = message.rfind(" (");
    if (message.rfind("RECV: ", 0) != 0 || open == std::string::npos || message.size() < 4 ||
        message.compare(message.size() - 4, 4, " ms)") != 0)
        return message;
    return message.substr(0, open) + " (T)";
}

TEST(HttpStepLog, EachAttemptAnswerAndFailureIsAStepLine)
{
    // The first answer is not yet the one expected; the ones after it are.
    CScriptedHttpServer server([](const ScriptedRequest& request) {
        return request.nIndex == 0 ? CScriptedHttpServer::Answer(503, "busy")
                                   : CScriptedHttpServer::Answer(200, R"({"events":[{"id":7}]})");
    });
    const CClosedPort closedPort;
    const uint16_t closed = closedPort.Port();
    const std::string url = server.Url("/api/events");
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed) + "/x";
    const Scenario scenario = Parse(
        "steps:\n"
        "  - http: {url: \"" + url + "\"}\n"
        "    expect: {status: 200}\n"
        "    retry: {every: 1ms, within: 20s}\n"
        "  - http: {url: \"" + url + "\"}\n"
        "    expect: {status: 201, body_contains: events}\n"
        "  - http: {url: \"" + url + "\"}\n"
        "    capture: {event_id: {json: /events/1/id}}\n"
        "  - http: {method: POST, url: \"" + nowhere + "\", body: x}\n");
    CRecordingLog sink;
    ScenarioRunOptions options;
    options.pLogSink = &sink;
    options.fnWordCheck = CheckText;
    CScenarioRunner runner{options};
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 4u);

    // Every step's lines as its log keeps them (the reports' source), latencies aside.
    const std::vector<std::vector<std::string>> expected{
        {"SEND: GET " + url + " (attempt 1)", "RECV: HTTP/1.1 503 Scripted (T)",
         "Expectation failed: status: expected 200, seen 503..", "SEND: GET " + url + " (attempt 2)",
         "RECV: HTTP/1.1 200 Scripted (T)"},
        {"SEND: GET " + url, "RECV: HTTP/1.1 200 Scripted (T)", "Expectation failed: status: expected 201, seen 200.."},
        {"SEND: GET " + url, "RECV: HTTP/1.1 200 Scripted (T)", "Capture failed: event_id: /events/1/id: nothing there.."},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        std::vector<std::string> seen;
        for (const std::string& message : Messages(result.vecSteps[i].vecLogLines))
            seen.push_back(WithoutLatency(message));
        EXPECT_EQ(Joined(seen), Joined(expected[i])) << "step " << i + 1;
    }
    const std::vector<std::string> last = Messages(result.vecSteps[3].vecLogLines);
    ASSERT_EQ(last.size(), 2u) << Joined(last);
    EXPECT_EQ(last[0], "SEND: POST " + nowhere); // no retry: no attempt number
    EXPECT_EQ(last[1].rfind("No response: connecting to 127.0.0.1:" + std::to_string(closed), 0), 0u) << last[1];

    // The run's sink (the console with --verbose, the service's events) saw the same lines.
    std::vector<std::string> kept;
    for (const StepResult& step : result.vecSteps)
        kept.insert(kept.end(), step.vecLogLines.begin(), step.vecLogLines.end());
    EXPECT_EQ(Joined(sink.Lines()), Joined(kept));
}

TEST(HttpStepLog, TheStepsSecretIsInNoLine)
{
    ForgetSecrets();
    ::setenv("KESTRUNE_TEST_LOG_TOKEN", "tok-55aa77", 1);
    ::setenv("KESTRUNE_TEST_LOG_PW", "pw-3c4d5e", 1);
    // A careless VMS echoes the target in its status line, and a script author put the secrets
    // into the URLs as well; a user:password in a URL is hidden too.
    std::atomic<uint16_t> port{0}; // the server thread reads it
    CScriptedHttpServer server([&port](const ScriptedRequest& request) {
        if (request.strTarget == "/login")
            return CScriptedHttpServer::Answer(200, R"({"at":"admin:hunter2@127.0.0.1:)" + std::to_string(port.load()) + "\"}");
        return "HTTP/1.1 500 " + request.strTarget + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    port.store(server.Port());
    const Scenario scenario = Parse(
        "steps:\n"
        "  - http:\n"
        "      url: \"" + server.Url("/a?t=${env:KESTRUNE_TEST_LOG_TOKEN}") + "\"\n"
        "      auth: {kind: bearer, token_env: KESTRUNE_TEST_LOG_TOKEN}\n"
        "    expect: {status: 200, body_contains: tok-55aa77}\n"
        "    retry: {every: 1ms, within: 5ms}\n"
        "  - http:\n"
        "      url: \"" + server.Url("/b?p=${env:KESTRUNE_TEST_LOG_PW}") + "\"\n"
        "      auth: {kind: basic, login: admin, password_env: KESTRUNE_TEST_LOG_PW}\n"
        "    expect: {status: 200}\n"
        // A file cannot hold a URL with a login, but a captured value can bring one in.
        "  - http: {url: \"" + server.Url("/login") + "\"}\n"
        "    capture: {at: {json: /at}}\n"
        "  - http: {url: \"http://${at}/c\"}\n");
    CRecordingLog sink;
    ScenarioRunOptions options;
    options.pLogSink = &sink;
    options.fnWordCheck = CheckText;
    CScenarioRunner runner{options};
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 4u);
    std::string all = Joined(sink.Lines());
    for (const StepResult& step : result.vecSteps)
        all += Joined(step.vecLogLines);
    // What the reports say of the step with the login in its URL (the step before shows the value
    // it captured, which nobody declared a secret).
    all += SeenText(result.vecSteps[3]);
    EXPECT_NE(all.find("SEND: GET http://127.0.0.1:" + std::to_string(server.Port()) + "/a?t=***"), std::string::npos)
        << all;
    EXPECT_NE(all.find("RECV: HTTP/1.1 500 /b?p=***"), std::string::npos) << all;
    EXPECT_NE(all.find("SEND: GET http://***@127.0.0.1:"), std::string::npos) << all;
    for (const char* secret : {"tok-55aa77", "pw-3c4d5e", "hunter2", "YWRtaW46cHctM2M0ZDVl"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    ::unsetenv("KESTRUNE_TEST_LOG_TOKEN");
    ::unsetenv("KESTRUNE_TEST_LOG_PW");
    ForgetSecrets();
}

} // namespace
