// Scenario HTTP steps: the expectation checks (one table, exact texts), captures flowing into
// later steps, retry until the server's state changes, and secrets kept out of every report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/secret_text.h"
#include "http/http_message.h"
#include "scenario/read/scenario_reader.h"
#include "scenario/report/report_console.h"
#include "scenario/report/report_json.h"
#include "scenario/report/report_junit.h"
#include "scenario/report/step_text.h"
#include "scenario/run/bounded_regex.h"
#include "scenario/run/http_expectations.h"
#include "scenario/run/scenario_runner.h"
#include "support/free_ports.h"
#include "support/scripted_http_server.h"
#include "support/test_certificates.h"

namespace {

// Tests HTTP expectations and captures at two levels. The first tests hand a made-up answer
// straight to the checking functions, with expectations parsed from YAML so that the reader is
// covered too. The later ones run whole scenarios against a scripted server in this process and
// compare the step results with the requests it received. That server must exist before the
// scenario text is built, because its URL is pasted in. A parse problem marks the test as failed
// without stopping it, so step counts are asserted before results are indexed.
Scenario Parse(const std::string& text)
{
    Scenario scenario;
    std::vector<std::string> problems;
    EXPECT_TRUE(ParseScenarioText(text, "test.yaml", {}, scenario, problems))
        << (problems.empty() ? "" : problems[0]);
    return scenario;
}

// The failed checks as the reports word them, one a line.
std::string Joined(const std::vector<CheckObservation>& checks)
{
    // No failed checks give an empty text, which is how a table row says that everything held.
    // Line breaks go only between checks, so one failure compares without a trailing newline.
    std::string text;
    for (const CheckObservation& check : checks)
        text += (text.empty() ? "" : "\n") + CheckText(check);
    return text;
}

// The expectations of a one-step scenario whose expect block is given.
HttpExpectation ExpectOf(const std::string& expectYaml)
{
    // The URL only satisfies the reader; nothing is sent to it. The given lines must be indented
    // deeper than the four blanks before "expect:", as the table's six are.
    const Scenario scenario = Parse("steps:\n  - http: {url: \"http://127.0.0.1:1/\"}\n    expect:\n" + expectYaml);
    // Without a step there is nothing to index, so an empty expectation is returned; a failed
    // parse has already been reported by then.
    return scenario.vecSteps.empty() ? HttpExpectation() : scenario.vecSteps[0].http.expect;
}

TEST(HttpExpectations, TableOfPassingAndFailingChecks)
{
    HttpAnswer answer;
    answer.nStatus = 200;
    // The header name is in mixed case here while the first row asks for content-type, so that row
    // also shows that names match regardless of case.
    answer.strHeader = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nX-Empty:\r\n";
    answer.strBody = R"({"events":[{"id":4711,"camera":12,"severity":1,"state":"new","tags":["a","b"]}],"total":1})";
    // A fixed latency makes the limits exact: 30 ms is within 1s and over 10ms, however fast the
    // machine is.
    answer.durLatency = std::chrono::milliseconds(30);
    struct Case {
        const char* pName;
        const char* pExpect; // the expect block, indented four blanks
        const char* pFailures;
    };
    // Each row pairs an expect block with the exact failure text. A status list holds when one
    // entry fits: 200 misses 201 but falls under "2xx". JSON types count as well, so the string
    // "4711" does not equal the number 4711.
    const Case cases[] = {
        {"all hold",
         "      status: [201, \"2xx\"]\n      headers: {content-type: {contains: json}}\n"
         "      body_contains: camera\n      body_matches: '\"state\":\\s*\"(new|acked)\"'\n"
         "      json: {/events/0/camera: 12, /events: {length: 1}, /total: {\">=\": 1, \"<\": 2},\n"
         "             /events/0/tags: {contains: b}, /missing: {exists: false}, /events/0/state: \"new\"}\n"
         "      max_latency: 1s\n",
         ""},
        {"status", "      status: 404\n", "status: expected 404, seen 200"},
        {"status class", "      status: [\"4xx\", 500]\n", "status: expected 4xx or 500, seen 200"},
        {"json value", "      json: {/events/0/camera: 7}\n", "/events/0/camera: expected 7, seen 12"},
        {"json string against a number", "      json: {/events/0/id: \"4711\"}\n",
         "/events/0/id: expected \"4711\", seen 4711"},
        {"json comparison", "      json: {/events/0/severity: {\">=\": 2}}\n",
         "/events/0/severity: expected >= 2, seen 1"},
        {"json length", "      json: {/events: {length: 2}}\n", "/events: expected length 2, seen length 1"},
        {"json missing", "      json: {/events/1/camera: 7}\n", "/events/1/camera: expected 7, seen nothing"},
        {"json exists", "      json: {/events/1: {exists: true}}\n", "/events/1: expected a value, seen nothing"},
        {"json not comparable", "      json: {/events/0/state: {\"<\": 3}}\n",
         "/events/0/state: expected < 3, seen \"new\" (not comparable)"},
        {"json contains", "      json: {/events/0/tags: {contains: c}}\n",
         "/events/0/tags: expected to contain \"c\", seen [\"a\",\"b\"]"},
        {"header exact", "      headers: {Content-Type: application/json}\n",
         "header Content-Type: expected \"application/json\", seen \"application/json; charset=utf-8\""},
        {"header absent", "      headers: {Location: {contains: /x}}\n",
         "header Location: expected to contain \"/x\", seen nothing"},
        {"body contains", "      body_contains: alarm\n",
         "body: expected to contain \"alarm\", seen \"{\\\"events\\\":[{\\\"id\\\":4711,\\\"camera\\\":12,\\\"severity\\\":1,\\\"state\\\":\\\"new\\\",\\\"ta\"..."},
        {"latency", "      max_latency: 10ms\n", "latency: expected at most 10ms, seen 30ms"},
    };
    for (const Case& c : cases) {
        const HttpExpectation expect = ExpectOf(c.pExpect);
        // A mismatch does not end the loop, so one run shows every broken row, each with its name.
        EXPECT_EQ(Joined(CheckHttpAnswer(expect, answer)), c.pFailures) << c.pName;
    }
    // Changed only after the loop, because the rows need the JSON body. A body that is not JSON is
    // reported as such, instead of as a missing value at /a.
    answer.strBody = "<html>Service Unavailable</html>";
    EXPECT_EQ(Joined(CheckHttpAnswer(ExpectOf("      json: {/a: 1}\n"), answer)),
              "not JSON: \"<html>Service Unavailable</html>\"");
}

// For the long regex only the first 45 characters of the failure are compared, which ends just
// after "seen" and leaves the quoted part of the body open.
TEST(HttpExpectations, HostileBodiesAndPointersFailCleanly)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's own record of the call stack has a fixed depth, and the matcher's
    // recursion over a long body runs far past it, so its runtime crashes before any code of
    // ours can; the walk is tested under the address sanitizer and in every other build.
    GTEST_SKIP() << "the matcher's recursion is deeper than ThreadSanitizer's shadow stack";
#endif
    HttpAnswer answer;
    answer.nStatus = 200;
    // A repetition over a long body would overflow an ordinary stack in the regex matcher.
    answer.strBody = "{\"list\":[1,2],\"pad\":\"" + std::string(1024 * 1024, 'a') + "\"}";
    // (Anchored on a text that occurs once, so the search is one deep walk, not one per byte.)
    EXPECT_EQ(Joined(CheckHttpAnswer(ExpectOf("      body_matches: \"pad...(a|b)*x\"\n"), answer)).substr(0, 45),
              "body: expected to match \"pad...(a|b)*x\", seen");
    // In a JSON pointer an array index is digits without a leading zero, and "-" means the place
    // after the last element. So x, - and 01 find nothing in the two-element list, and each is an
    // ordinary failed check.
    EXPECT_EQ(Joined(CheckHttpAnswer(ExpectOf("      json: {/list/x: 1, /list/-: 1, /list/01: 1}\n"), answer)),
              "/list/x: expected 1, seen nothing\n/list/-: expected 1, seen nothing\n"
              "/list/01: expected 1, seen nothing");
    std::vector<CapturedValue> values;
    CheckObservation failure;
    // A capture that finds nothing returns false and puts its reason in failure. It must also
    // leave values empty, since the next call uses the same vector and its result is then read at
    // index 0.
    EXPECT_FALSE(TakeHttpCaptures({HttpCapture{"x", EHttpCaptureSource::JsonPointer, "/list/x"}}, answer,
                                  values, failure));
    EXPECT_EQ(CheckText(failure), "capture x: /list/x: nothing there");
    EXPECT_TRUE(TakeHttpCaptures({HttpCapture{"run", EHttpCaptureSource::Regex, "pad...(a+)"}}, answer,
                                 values, failure));
    // The three dots match the quote, colon and quote after pad, so the captured run of a's begins
    // at offset 21. It ends where the searched prefix ends, not at the closing quote of the body,
    // which gives the limit minus 21.
    EXPECT_EQ(values.at(0).strValue.size(), kMaxRegexInputBytes - 21); // the searched prefix only
}

TEST(HttpStep, CapturesFlowIntoLaterSteps)
{
    CScriptedHttpServer server([](const ScriptedRequest& request) {
        // Only the list request carries a query, so it alone gets the event and the Location
        // header; the later POST gets an empty object.
        if (request.strTarget.rfind("/api/events?", 0) == 0)
            return CScriptedHttpServer::Answer(200, R"({"events":[{"id":4711,"name":"front door"}]})",
                                               "Location: /api/events/4711");
        return CScriptedHttpServer::Answer(200, "{}");
    });
    const std::string base = server.Url("");
    // The first step captures from the JSON body, from a header and by regex; the second uses each
    // value in its URL, headers or body. ${run_started} and ${uuid} are not captured by any step.
    // The digits pattern is escaped twice, for C++ and for YAML, and reaches the regex as
    // "id":(\d+).
    const Scenario scenario = Parse(
        "steps:\n"
        "  - name: list\n"
        "    http: {url: \"" + base + "/api/events?since=${run_started}\"}\n"
        "    capture:\n"
        "      event_id: {json: /events/0/id}\n"
        "      door: {json: /events/0/name}\n"
        "      where: {header: location}\n"
        "      digits: {regex: \"\\\"id\\\":(\\\\d+)\"}\n"
        "  - name: ack\n"
        "    http:\n"
        "      method: POST\n"
        "      url: \"" + base + "/api/events/${event_id}/ack\"\n"
        "      headers: {X-Where: \"${where}\", X-Request: \"${uuid}\"}\n"
        "      json: {note: \"${door} $${literal}\", id: \"${digits}\"}\n");
    CScenarioRunner runner{ScenarioRunOptions()};
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 2u);
    EXPECT_EQ(result.vecSteps[0].eOutcome, EStepOutcome::Passed) << SeenText(result.vecSteps[0]);
    EXPECT_EQ(result.vecSteps[1].eOutcome, EStepOutcome::Passed) << SeenText(result.vecSteps[1]);
    // Captures are kept in the order of the file, so index 0 is event_id and index 1 is door.
    ASSERT_EQ(result.vecSteps[0].vecCaptures.size(), 4u);
    EXPECT_EQ(result.vecSteps[0].vecCaptures[0].strValue, "4711");
    EXPECT_EQ(result.vecSteps[0].vecCaptures[1].strValue, "front door");
    const std::vector<ScriptedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The start time differs on each run, so only the first two digits of its year are compared.
    EXPECT_NE(requests[0].strTarget.find("since=20"), std::string::npos) << requests[0].strTarget;
    EXPECT_EQ(requests[1].strTarget, "/api/events/4711/ack");
    EXPECT_EQ(HttpHeaderValue(requests[1].strHeader, "X-Where"), "/api/events/4711");
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(HttpHeaderValue(requests[1].strHeader, "X-Request").size(), 36u);
    // The scenario sets no Content-Type itself; it comes from giving the body as json.
    EXPECT_EQ(HttpHeaderValue(requests[1].strHeader, "Content-Type"), "application/json");
    // The doubled dollar sign yields a literal ${literal} instead of a lookup. The id stays a
    // string because its placeholder is quoted, and the keys come out as id, note although the
    // file lists note first.
    EXPECT_EQ(requests[1].strBody, R"({"id":"4711","note":"front door ${literal}"})");
}

TEST(HttpStep, HttpsIsVerifiedAndCapturesReachServerSteps)
{
    CTestCertificates certificates;
    // The port has to be chosen before the run, because both the server entry and the step URLs
    // name it in the scenario text. Zero means that none was found.
    const uint16_t port = FindFreePorts(1);
    ASSERT_NE(port, 0);
    CScriptedHttpServer api([](const ScriptedRequest&) {
        return CScriptedHttpServer::Answer(200, R"({"marker":"m-8812"})");
    });
    const std::string https = "https://127.0.0.1:" + std::to_string(port) + "/any/path";
    // The HTTP step posts to the scenario's own HTTPS audio-clip server, whose expect_request
    // then looks for the captured value: a capture reaching a server step.
    const Scenario scenario = Parse(
        "servers: [ { name: clips, audioclips: { port: " + std::to_string(port) + ", tls_cert: \"" +
        certificates.Trusted().strCertFile + "\", tls_key: \"" + certificates.Trusted().strKeyFile + "\" } } ]\n"
        "steps:\n"
        "  - http: {url: \"" + api.Url("/m") + "\"}\n"
        "    capture: {marker: {json: /marker}}\n"
        "  - name: unverified\n"
        "    http: {method: POST, url: \"" + https + "\", body: \"x\"}\n"
        "  - name: verified\n"
        "    http: {method: POST, url: \"" + https + "\", body: \"note=${marker}\", tls: {cacert: \"" +
        certificates.CaFile() + "\"}}\n"
        "  - name: seen\n"
        "    expect_request: {server: clips, method: POST, body_contains: \"${marker}\", within: 5s}\n");
    CScenarioRunner runner{ScenarioRunOptions()};
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 4u);
    EXPECT_EQ(result.vecSteps[0].eOutcome, EStepOutcome::Passed) << SeenText(result.vecSteps[0]);
    // The same URL is used with and without the test CA: without it the certificate cannot be
    // verified, so the step must fail.
    EXPECT_EQ(result.vecSteps[1].eOutcome, EStepOutcome::Failed);
    // The message must name TLS and the peer, so that a refused connection cannot pass for a
    // failed verification.
    EXPECT_NE(SeenText(result.vecSteps[1]).find("TLS with 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << SeenText(result.vecSteps[1]);
    EXPECT_EQ(result.vecSteps[2].eOutcome, EStepOutcome::Passed) << SeenText(result.vecSteps[2]);
    // Only the verified step's body contains the marker, so this match shows that its request
    // reached the clip server with the captured value filled in.
    EXPECT_EQ(result.vecSteps[3].eOutcome, EStepOutcome::Passed) << SeenText(result.vecSteps[3]);
    EXPECT_NE(SeenText(result.vecSteps[3]).find("m-8812"), std::string::npos) << SeenText(result.vecSteps[3]);
}

TEST(HttpStep, ACaptureThatFindsNothingFailsItsStepAndTheUserOfItCannotRun)
{
    CScriptedHttpServer server([](const ScriptedRequest&) {
        return CScriptedHttpServer::Answer(200, R"({"events":[]})");
    });
    const Scenario scenario = Parse(
        "steps:\n"
        "  - http: {url: \"" + server.Url("/api/events") + "\"}\n"
        "    capture: {event_id: {json: /events/0/id}}\n"
        "  - http: {url: \"" + server.Url("/api/events/${event_id}") + "\"}\n");
    CScenarioRunner runner{ScenarioRunOptions()};
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 2u);
    EXPECT_EQ(result.vecSteps[0].eOutcome, EStepOutcome::Failed);
    EXPECT_EQ(SeenText(result.vecSteps[0]), "capture event_id: /events/0/id: nothing there");
    // Failed means that the step ran and a check did not hold; Error means that it could not run
    // at all, here for want of a value for its URL.
    EXPECT_EQ(result.vecSteps[1].eOutcome, EStepOutcome::Error);
    EXPECT_EQ(SeenText(result.vecSteps[1]),
              "${event_id} has no value: the step that captures it did not capture it");
    // One request in total: the second step stopped before sending anything.
    EXPECT_EQ(server.RequestCount(), 1);
}

TEST(HttpStep, RetriesUntilTheServerStateChanges)
{
    // The alarm shows up in the third answer; the step must see it without a fixed pause.
    CScriptedHttpServer server([](const ScriptedRequest& request) {
        // The index counts from 0, so requests 0 and 1 answer pending and request 2, the third,
        // answers acked, as do all later ones.
        const std::string state = request.nIndex >= 2 ? "acked" : "pending";
        return CScriptedHttpServer::Answer(200, R"({"state":")" + state + R"("})");
    });
    // The first step's 20s is only an upper bound, since it stops at the first answer that fits.
    // The second waits for a state that never comes, so it uses up its 50ms.
    const Scenario scenario = Parse(
        "steps:\n"
        "  - http: {url: \"" + server.Url("/api/alarm") + "\"}\n"
        "    expect: {json: {/state: acked}}\n"
        "    retry: {every: 10ms, within: 20s}\n"
        "  - http: {url: \"" + server.Url("/api/alarm") + "\"}\n"
        "    expect: {json: {/state: closed}}\n"
        "    retry: {every: 10ms, within: 50ms}\n");
    CScenarioRunner runner{ScenarioRunOptions()};
    const ScenarioResult result = runner.Run(scenario);
    ASSERT_EQ(result.vecSteps.size(), 2u);
    EXPECT_EQ(result.vecSteps[0].eOutcome, EStepOutcome::Passed) << SeenText(result.vecSteps[0]);
    // Stops the test here if there is no HTTP record, since the next line reads through it.
    ASSERT_TRUE(result.vecSteps[0].optHttp);
    EXPECT_EQ(result.vecSteps[0].optHttp->nAttempts, 3);
    EXPECT_EQ(result.vecSteps[1].eOutcome, EStepOutcome::Failed);
    // How many attempts fit into 50ms depends on the machine, so the number is taken from the
    // result and used in the expected text. Two or more proves that the step did retry.
    const int attempts = result.vecSteps[1].optHttp->nAttempts;
    EXPECT_GE(attempts, 2);
    EXPECT_EQ(SeenText(result.vecSteps[1]),
              "/state: expected \"closed\", seen \"acked\"; " + std::to_string(attempts) +
                  " attempts within 50ms; last answer: status 200, body: {\"state\":\"acked\"}");
}

TEST(HttpStep, SecretsStayOutOfEveryReport)
{
    // The known secrets are shared by the whole process, so they are cleared here and again at the
    // end to keep tests from affecting each other.
    ForgetSecrets();
    ::setenv("KESTRUNE_TEST_TOKEN", "tok-9f8e7d", 1);
    ::setenv("KESTRUNE_TEST_PW", "pw-1a2b3c", 1);
    // A careless VMS echoes what it was sent.
    CScriptedHttpServer server([](const ScriptedRequest& request) {
        // Echoing the request header puts the credentials into the answer body, and status 500
        // makes both steps fail, so the reports have an answer to show.
        return CScriptedHttpServer::Answer(500, "you sent: " + request.strHeader);
    });
    // The regex capture is one more way out for the token, as it picks the value straight from the
    // echoed header.
    const Scenario scenario = Parse(
        "steps:\n"
        "  - http:\n"
        "      url: \"" + server.Url("/a") + "\"\n"
        "      auth: {kind: bearer, token_env: KESTRUNE_TEST_TOKEN}\n"
        "    capture: {echo: {regex: \"Bearer (\\\\S+)\"}}\n"
        "    expect: {status: 200}\n"
        "    retry: {every: 1ms, within: 1ms}\n"
        "  - http:\n"
        "      url: \"" + server.Url("/b") + "\"\n"
        "      auth: {kind: basic, login: admin, password_env: KESTRUNE_TEST_PW}\n"
        "    expect: {status: 200}\n");
    CScenarioRunner runner{ScenarioRunOptions()};
    const ScenarioResult result = runner.Run(scenario);
    // Collects the output of each report format used here; the loop adds the console step lines
    // and the request head and answer body stored in the results. The stored fields must therefore
    // be masked as well, not just the formatted text.
    std::string all = BuildJUnitReport(result) + BuildJsonLinesReport(result) +
                      FormatConsoleSummary(result.vecSteps);
    for (const StepResult& step : result.vecSteps) {
        all += FormatConsoleStepLine(step) + step.optHttp->strRequestHead + step.optHttp->strAnswerBody;
        EXPECT_EQ(step.eOutcome, EStepOutcome::Failed);
    }
    // Without this check the searches below would also succeed on reports that left the answer
    // out.
    EXPECT_NE(all.find("you sent"), std::string::npos); // the answer is in the reports...
    EXPECT_EQ(all.find("tok-9f8e7d"), std::string::npos); // ...the secrets are not
    EXPECT_EQ(all.find("pw-1a2b3c"), std::string::npos);
    // Basic authentication sends login and password together in base64, a form that hiding the
    // plain password alone would miss.
    EXPECT_EQ(all.find("YWRtaW46cHctMWEyYjNj"), std::string::npos); // admin:pw-1a2b3c in base64
    // The reports still say which kind of credential was sent, without its value.
    EXPECT_NE(all.find("a token sent"), std::string::npos);
    EXPECT_NE(all.find("a password sent"), std::string::npos);
    ::unsetenv("KESTRUNE_TEST_TOKEN");
    ::unsetenv("KESTRUNE_TEST_PW");
    ForgetSecrets();
}

} // namespace
