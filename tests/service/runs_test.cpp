// Repeat runs of a client bell and scenario runs: started by the API, their figures or results
// read while and after they run, their reports the same the CLI writes, and cancelled on request.

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/fake_vms.h"
#include "support/wait_until.h"

namespace {

// Bound of the wait for a run to end: a few loopback alarms or a short scenario.
constexpr int kRunWaitMs = 20000;

// The count and the camera range each give five alarms here, so five successes, five connections
// and the metric's 5 must all agree; a lost or doubled alarm upsets one of them.
TEST_F(ServiceTest, RepeatRunSendsEveryAlarmAndGivesItsFigures)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const std::string id = CreateBell(R"({"kind":"twowins","host":"127.0.0.1","port":)" +
                                      std::to_string(vms.Port()) + R"(,"camera":1})");
    // The count turns the alarm request into a run: the answer is 201 with the run's id and
    // Location, where a single alarm answers 200.
    const ApiReply started = Post("/api/v1/bells/" + id + "/alarm", R"({"count":5,"concurrency":2,"camera":"1-5"})");
    ASSERT_EQ(started.nStatus, 201) << started.body.dump();
    const std::string run = started.body["id"];
    EXPECT_EQ(started.strLocation, "/api/v1/runs/" + run);
    // Declared outside the polling lambda so that the last answer fetched, the finished one, is
    // what the checks below read.
    nlohmann::json view;
    ASSERT_TRUE(WaitUntil([&] {
        view = Get("/api/v1/runs/" + run).body;
        return view.value("state", std::string()) == "finished";
    }, kRunWaitMs));
    EXPECT_EQ(view["kind"], "repeat");
    EXPECT_EQ(view["bell"], id);
    EXPECT_EQ(view["figures"]["succeeded"], 5);
    EXPECT_EQ(view["figures"]["failed"], 0);
    // The fake VMS handles connections apart from the run, so their closing is awaited before the
    // exact count is taken.
    ASSERT_TRUE(vms.WaitForClosed(5));
    EXPECT_EQ(vms.ConnectionCount(), 5);
    // The alarms of the run count in the figures as single ones do.
    EXPECT_NE(m_pClient->Get("/metrics")->body.find("kestrune_alarms_total{kind=\"twowins\",result=\"ok\"} 5\n"),
              std::string::npos);
}

TEST_F(ServiceTest, RepeatRunIsCancelled)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const std::string id = CreateBell(R"({"kind":"itg","host":"127.0.0.1","port":)" + std::to_string(vms.Port()) +
                                      R"(,"camera":1})");
    // Ten minutes at 20 a second would be 12000 alarms, far past the 20 seconds of kRunWaitMs, so
    // the run cannot end by itself while the test waits.
    const ApiReply started = Post("/api/v1/bells/" + id + "/alarm", R"({"duration":"10m","rate":"20/s"})");
    ASSERT_EQ(started.nStatus, 201) << started.body.dump();
    const std::string run = started.body["id"];
    // Waiting for a first connection makes the cancel meet a run that is already sending, not one
    // still about to start.
    ASSERT_TRUE(WaitUntil([&] { return vms.ConnectionCount() > 0; }));
    // The 200 only says that the request was taken; the state is polled afterwards because the run
    // may still be winding down.
    EXPECT_EQ(Post("/api/v1/runs/" + run + "/cancel", "").nStatus, 200);
    nlohmann::json view;
    ASSERT_TRUE(WaitUntil([&] {
        view = Get("/api/v1/runs/" + run).body;
        return view.value("state", std::string()) == "cancelled";
    }, kRunWaitMs));
    // A cancelled run keeps its figures readable, marked as stopped.
    EXPECT_TRUE(view["figures"]["stopped"].get<bool>());
    EXPECT_EQ(Get("/api/v1/runs/r99").nStatus, 404);
}

TEST_F(ServiceTest, RepeatKeysAreCheckedByThePlanBuilder)
{
    const std::string id = CreateBell(R"({"kind":"itg","host":"127.0.0.1","port":9,"camera":1})");
    // In turn: a count of zero, two ends for one run, a rate that is no number, a range running
    // backwards and a list where a number belongs.
    for (const char* body : {R"({"count":0})", R"({"count":5,"duration":"1s"})", R"({"rate":"fast"})",
                             R"({"camera":"5-1"})", R"({"count":[1]})"}) {
        const ApiReply reply = Post("/api/v1/bells/" + id + "/alarm", body);
        EXPECT_EQ(reply.nStatus, 400) << body;
        EXPECT_EQ(reply.strType, "application/problem+json") << body;
    }
}

TEST_F(ServiceTest, ScenarioRunGivesItsLinesAndReports)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    // Nested pairs whose first element is a string become JSON objects, and dump() escapes the
    // line breaks, so the YAML travels as one string. Both steps reach the same accepting VMS; the
    // second expects a failure, so its successful alarm makes the step fail.
    const nlohmann::json body{
        {"scenario", "name: Service check\n"
                     "defaults: { host: 127.0.0.1 }\n"
                     "steps:\n"
                     "  - { name: bell rings, send: itg, port: \"${PORT}\", camera: 4 }\n"
                     "  - { name: refused as expected, send: itg, port: \"${PORT}\", camera: 5, expect: { ok: false } }\n"},
        {"vars", {{"PORT", std::to_string(vms.Port())}}}};
    const ApiReply started = Post("/api/v1/scenarios/runs", body.dump());
    ASSERT_EQ(started.nStatus, 201) << started.body.dump();
    const std::string run = started.body["id"];
    nlohmann::json view;
    ASSERT_TRUE(WaitUntil([&] {
        view = Get("/api/v1/scenarios/runs/" + run).body;
        return view.value("state", std::string()) == "finished";
    }, kRunWaitMs));
    // The state "finished" says only that the run ended; the verdict is kept apart in "passed",
    // false here because of the second step.
    EXPECT_FALSE(view["passed"].get<bool>());
    // Without a data table there are no row headings, so two steps give exactly two lines, in step
    // order.
    ASSERT_EQ(view["lines"].size(), 2U);
    EXPECT_EQ(view["lines"][0].get<std::string>().rfind("PASS", 0), 0U) << view["lines"][0];
    EXPECT_EQ(view["lines"][1].get<std::string>().rfind("FAIL", 0), 0U) << view["lines"][1];
    EXPECT_FALSE(view["report"].empty());

    // The JUnit report is XML, so it is fetched through the plain client and searched as text.
    const auto junit = m_pClient->Get("/api/v1/scenarios/runs/" + run + "/junit");
    ASSERT_TRUE(junit);
    EXPECT_EQ(junit->status, 200);
    EXPECT_NE(junit->body.find("<testsuite"), std::string::npos);
    EXPECT_NE(junit->body.find("Service check"), std::string::npos);
}

// A Korean value given in vars reaches the wire in the bell's code page once, as the same file
// run with --var sends it (converted twice it would arrive as other characters).
TEST_F(ServiceTest, ScenarioVarsInKoreanReachTheWireAsTheCliSendsThem)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    // GATE is spelled as UTF-8 bytes, which dump() requires: it throws on invalid UTF-8. Three
    // bytes per character go in, and two per character are expected on the wire.
    const nlohmann::json body{
        {"scenario", "name: Korean camera\n"
                     "defaults: { host: 127.0.0.1 }\n"
                     "steps:\n"
                     "  - { name: gate, send: newkorea, port: \"${PORT}\", camera: \"${GATE}\" }\n"},
        {"vars", {{"PORT", std::to_string(vms.Port())}, {"GATE", "\xEC\xA0\x95\xEB\xAC\xB8"}}}};
    const ApiReply started = Post("/api/v1/scenarios/runs", body.dump());
    ASSERT_EQ(started.nStatus, 201) << started.body.dump();
    const std::string run = started.body["id"];
    ASSERT_TRUE(WaitUntil([&] {
        return Get("/api/v1/scenarios/runs/" + run).body.value("state", std::string()) == "finished";
    }, kRunWaitMs));
    // The step is done once its bytes are sent; the fake VMS reads them on its own thread.
    ASSERT_TRUE(vms.WaitForClosed(1, kEventuallyMs));
    // One local list serves both the size check and the read; the ASSERT on its size keeps the
    // index below within bounds.
    const std::vector<FakeVmsConnection> connections = vms.Connections();
    ASSERT_EQ(connections.size(), 1U);
    // "정문" in CP949.
    EXPECT_NE(connections[0].Received().find("\xC1\xA4\xB9\xAE"), std::string::npos)
        << connections[0].Received();
}

TEST_F(ServiceTest, ScenarioProblemsAreRefusedWithTheirPlace)
{
    const ApiReply reply = Post("/api/v1/scenarios/runs", R"({"scenario":"steps:\n  - { send: doorbell }\n"})");
    EXPECT_EQ(reply.nStatus, 400);
    EXPECT_NE(reply.body.value("detail", std::string()).find("scenario.yaml:2:"), std::string::npos)
        << reply.body.dump();
    EXPECT_EQ(Post("/api/v1/scenarios/runs", R"({"vars":{}})").nStatus, 400);
    EXPECT_EQ(Post("/api/v1/scenarios/runs", R"({"scenario":"steps: []","extra":1})").nStatus, 400);
    // A scenario may be larger than an ordinary body, up to its own limit.
    const std::string large = R"({"scenario":"# )" + std::string(2 << 20, 'x') + R"(\nsteps:\n  - wait: 1ms\n"})";
    // 2 << 20 is 2097152 characters, all inside a YAML comment, so the body is large while the
    // scenario stays a single 1 ms step.
    EXPECT_EQ(Post("/api/v1/scenarios/runs", large).nStatus, 201);
}

TEST_F(ServiceTest, ScenarioRunIsCancelled)
{
    // The only step lasts 600 seconds against a 20 second bound, so reaching "cancelled" in time
    // shows that the wait was not sat out.
    const ApiReply started = Post("/api/v1/scenarios/runs", R"({"scenario":"steps:\n  - wait: 10m\n"})");
    ASSERT_EQ(started.nStatus, 201) << started.body.dump();
    const std::string run = started.body["id"];
    EXPECT_EQ(Post("/api/v1/scenarios/runs/" + run + "/cancel", "").nStatus, 200);
    nlohmann::json view;
    ASSERT_TRUE(WaitUntil([&] {
        view = Get("/api/v1/scenarios/runs/" + run).body;
        return view.value("state", std::string()) == "cancelled";
    }, kRunWaitMs));
    // No step failed, yet a run cut short must not be reported as passed.
    EXPECT_FALSE(view["passed"].get<bool>());
}

} // namespace
