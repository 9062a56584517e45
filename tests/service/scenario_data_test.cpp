// Scenario runs with "data": the service runs the scenario once per row of a JSON table as
// kestrune-cli run --data does, with the same per-row lines, JSON lines and JUnit suites; a bad
// row fails alone, a bad table is refused before anything starts.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "service/service_fixture.h"
#include "support/fake_vms.h"
#include "support/wait_until.h"

namespace {

// Bound of the wait for a run to end: a few loopback alarms.
constexpr int kRunWaitMs = 20000;

// The IDM bell reads each answer until its buffer is full; a full answer ends the wait at once.
std::string FullAnswer(const std::string& text)
{
    return text + std::string(128 - text.size(), '\0');
}

const char* const kGateScenario = "name: gate\n"
                                  "defaults: { host: 127.0.0.1, port: \"${PORT}\" }\n"
                                  "steps:\n"
                                  "  - { name: \"alarm ${NAME}\", send: idm, camera: \"${CAMERA}\", "
                                  "expect: { answer_contains: CALL OK } }\n";

TEST_F(ServiceTest, ScenarioRunRepeatsPerDataRowAndReportsEachRow)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    // Row 2 lacks CAMERA: it fails alone, naming the column, and sends nothing. The body's key
    // order is the row's: NAME first, so it names the row even though it sorts after CAMERA.
    const std::string body = R"({"scenario":)" + nlohmann::json(kGateScenario).dump() +
                             R"(,"vars":{"PORT":")" + std::to_string(vms.Port()) +
                             R"("},"data":[{"NAME":"door-1","CAMERA":11},{"NAME":"door-2"},)"
                             R"({"NAME":"door-3","CAMERA":13}]})";
    const ApiReply started = Post("/api/v1/scenarios/runs", body);
    ASSERT_EQ(started.nStatus, 201) << started.body.dump();
    const std::string run = started.body["id"];
    nlohmann::json view;
    ASSERT_TRUE(WaitUntil([&] {
        view = Get("/api/v1/scenarios/runs/" + run).body;
        return view.value("state", std::string()) == "finished";
    }, kRunWaitMs));
    EXPECT_FALSE(view["passed"].get<bool>());
    EXPECT_EQ(view["summary"], "2 passed, 1 failed");
    const std::vector<std::string> lines = view["lines"];
    ASSERT_EQ(lines.size(), 6u) << view["lines"].dump();
    EXPECT_EQ(lines[0], "== row 1 of 3: door-1 ==");
    EXPECT_EQ(lines[1].rfind("PASS  alarm door-1 (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "== row 2 of 3: door-2 ==");
    EXPECT_EQ(lines[3].rfind("FAIL  scenario.yaml:4:", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("(data row 2 (line 2) has no column 'CAMERA')"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "== row 3 of 3: door-3 ==");
    EXPECT_EQ(lines[5].rfind("PASS  alarm door-3 (", 0), 0u) << lines[5];
    ASSERT_EQ(vms.ConnectionCount(), 2);
    EXPECT_NE(vms.Connections()[0].Received().find("CCTV_CALL 11|"), std::string::npos);
    EXPECT_NE(vms.Connections()[1].Received().find("CCTV_CALL 13|"), std::string::npos);

    ASSERT_EQ(view["report"].size(), 3u) << view["report"].dump();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view["report"][i].at("row"), i + 1);
        EXPECT_EQ(view["report"][i].at("suite"), "gate");
        EXPECT_EQ(view["report"][i].at("result"), i == 1 ? "error" : "passed");
    }

    const auto junit = m_pClient->Get("/api/v1/scenarios/runs/" + run + "/junit");
    ASSERT_TRUE(junit);
    ASSERT_EQ(junit->status, 200);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(junit->body.c_str())) << junit->body;
    const pugi::xml_node suites = document.child("testsuites");
    EXPECT_EQ(suites.attribute("tests").as_int(), 3);
    EXPECT_EQ(suites.attribute("errors").as_int(), 1);
    std::vector<std::string> names;
    for (const pugi::xml_node suite : suites.children("testsuite"))
        names.push_back(suite.attribute("name").value());
    EXPECT_EQ(names, (std::vector<std::string>{"gate row 1: door-1", "gate row 2: door-2", "gate row 3: door-3"}));
}

TEST_F(ServiceTest, BadScenarioDataIsRefusedNamingRowAndKey)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK")}, false}));
    // The count is checked before the rows are, so plain numbers make a table one row too long
    // (and keep the body cheap to parse).
    std::string tooMany = "[0";
    for (int i = 0; i < 10000; ++i)
        tooMany += ",0";
    tooMany += "]";
    struct Case {
        const char* pName;
        std::string strData;
        std::string strDetail; // a part of the problem's detail
    };
    const Case cases[] = {
        {"an object, not an array", R"({"NAME":"door-1","CAMERA":1})", "a table is a JSON array of objects"},
        {"a text", R"("NAME,CAMERA\ndoor-1,1")", "a table is a JSON array of objects"},
        {"a row that is no object", R"([{"NAME":"door-1","CAMERA":1},[1,2]])", "data: row 2: a row is a JSON object"},
        {"a list as a value", R"([{"NAME":"door-1","CAMERA":[1]}])", "data: row 1: CAMERA: a value is a string"},
        {"an object as a value", R"([{"NAME":"a","CAMERA":1},{"NAME":{"x":1},"CAMERA":2}])",
         "data: row 2: NAME: a value is a string"},
        {"a key that is no variable", R"([{"NAME":"door-1","CAMERA":1,"2nd":3}])", "data: row 1: '2nd' is not a variable name"},
        {"too many rows", tooMany, "data: more than 10000 rows"},
        {"no row can run", R"([{"NAME":"door-1"},{"NAME":"door-2"}])", "(data row 2 (line 2) has no column 'CAMERA')"},
    };
    for (const Case& c : cases) {
        const std::string body = R"({"scenario":)" + nlohmann::json(kGateScenario).dump() + R"(,"vars":{"PORT":")" +
                                 std::to_string(vms.Port()) + R"("},"data":)" + c.strData + "}";
        const ApiReply reply = Post("/api/v1/scenarios/runs", body);
        EXPECT_EQ(reply.nStatus, 400) << c.pName;
        EXPECT_EQ(reply.strType, "application/problem+json") << c.pName;
        ASSERT_TRUE(reply.body.is_object()) << c.pName;
        EXPECT_NE(reply.body.value("detail", std::string()).find(c.strDetail), std::string::npos)
            << c.pName << ": " << reply.body.dump();
    }
    // Nothing started: no run has the first id, and the VMS saw no connection.
    EXPECT_EQ(Get("/api/v1/scenarios/runs/s1").nStatus, 404);
    EXPECT_EQ(vms.ConnectionCount(), 0);
    // An empty table is no table: the file runs once, as without "data".
    const ApiReply once = Post("/api/v1/scenarios/runs", R"({"scenario":"steps:\n  - wait: 1ms\n","data":[]})");
    EXPECT_EQ(once.nStatus, 201) << once.body.dump();
}

} // namespace
