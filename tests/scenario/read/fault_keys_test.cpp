// The fault keys of scenario files: send steps, servers and server_fault steps, each text checked
// as the CLI checks it before anything runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_plan.h"
#include "scenario/read/scenario_reader.h"

namespace {

// Runs scenario text through ParseScenarioText and looks at the fault plans it attaches to
// servers, send steps and server_fault steps. A plan carries its front, its faults, the selection
// of when they strike, and a seed; a null pointer stands for no plan. The first two tests read
// good text and inspect those parts. The parameterized test reads one broken text per row and
// checks the position and wording of the first problem.
TEST(ScenarioFaultKeys, TextAndListFormsBuildPlansForTheirKind)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText(R"(
servers:
  - { name: bell, newsol: { faults: drop, fault_every: 2 } }
  - { name: clips, audioclips: { faults: [ "delay:1s", "status:503" ], fault_seed: 9 } }
steps:
  - { send: idm, host: h, port: 1, camera: 1, fault: "split:4:50ms" }
  - send: itg
    host: h
    port: 1
    camera: 2
    fault: [ "delay:200ms", "truncate:5" ]
    fault_after: 3
    fault_probability: 0.5
    fault_seed: 42
  - { send: idm, host: h, port: 1, camera: 3 }
  - server_fault: { server: bell, fault: "hang:10s", every: 3, seed: 7 }
  - server_fault: { server: bell, clear: true }
)", "faults.yaml", {}, scenario, problems))
        << problems[0];
    // The pointer is asserted before use, since a dropped plan would otherwise crash the test
    // instead of failing it.
    ASSERT_TRUE(scenario.vecServers[0].pFaults);
    // Nothing in the text names the front; it follows from the newsol key that holds the faults.
    EXPECT_EQ(scenario.vecServers[0].pFaults->Front(), EFaultFront::NewsolServer);
    EXPECT_EQ(scenario.vecServers[0].pFaults->Selection().nEvery, 2u);
    ASSERT_TRUE(scenario.vecServers[1].pFaults);
    // A list gives one fault per item, while the single text on the server above is the short form
    // for one fault.
    EXPECT_EQ(scenario.vecServers[1].pFaults->Faults().size(), 2u);
    EXPECT_EQ(scenario.vecServers[1].pFaults->Seed(), 9u);

    ASSERT_TRUE(scenario.vecSteps[0].send.pFaults);
    EXPECT_EQ(scenario.vecSteps[0].send.pFaults->Front(), EFaultFront::Idm);
    // Describe gives the parsed fault back in readable form: "split:4:50ms" becomes 4 bytes and 50
    // ms.
    EXPECT_EQ(scenario.vecSteps[0].send.pFaults->Describe(), "split 4B/50ms");
    // The plan belongs to the scenario, so this reference is good only while the scenario lives.
    const CFaultPlan& itg = *scenario.vecSteps[1].send.pFaults;
    EXPECT_EQ(itg.Front(), EFaultFront::Itg);
    EXPECT_EQ(itg.Faults().size(), 2u);
    EXPECT_EQ(itg.Selection().nAfter, 3u);
    EXPECT_DOUBLE_EQ(itg.Selection().nProbability, 0.5);
    EXPECT_EQ(itg.Seed(), 42u);
    // A step without fault keys has no plan at all, not an empty one.
    EXPECT_FALSE(scenario.vecSteps[2].send.pFaults);

    EXPECT_EQ(scenario.vecSteps[3].eKind, EScenarioStepKind::ServerFault);
    // The name "bell" has been resolved to an index into vecServers, and bell is declared first.
    EXPECT_EQ(scenario.vecSteps[3].server.nServer, 0u);
    ASSERT_TRUE(scenario.vecSteps[3].pServerFaults);
    // Inside server_fault the selection keys lose their prefix: every and seed here, fault_every
    // and fault_seed on servers and send steps.
    EXPECT_EQ(scenario.vecSteps[3].pServerFaults->Selection().nEvery, 3u);
    EXPECT_EQ(scenario.vecSteps[3].pServerFaults->Seed(), 7u);
    EXPECT_EQ(scenario.vecSteps[4].eKind, EScenarioStepKind::ServerFault);
    // "clear: true" is carried as a ServerFault step with a null plan, so code handling this kind
    // must test the pointer before using it.
    EXPECT_FALSE(scenario.vecSteps[4].pServerFaults);
    EXPECT_EQ(scenario.vecSteps[4].strName, "clear the faults of bell");
}

// Over HTTPS the faults act inside the TLS session, so a TLS send step takes them like a plain one.
TEST(ScenarioFaultKeys, HttpsSendStepTakesFaults)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText("steps:\n  - send: http\n    host: h\n    port: 1\n    tls: true\n"
                                  "    fault: [ \"split:10:20ms\", \"truncate:30\" ]\n",
                                  "tls.yaml", {}, scenario, problems))
        << problems[0];
    EXPECT_TRUE(scenario.vecSteps[0].send.bTls);
    ASSERT_TRUE(scenario.vecSteps[0].send.pFaults);
    // TLS does not change the front: the plan is an ordinary Http one and bTls alone records the
    // encryption.
    EXPECT_EQ(scenario.vecSteps[0].send.pFaults->Front(), EFaultFront::Http);
    EXPECT_EQ(scenario.vecSteps[0].send.pFaults->Faults().size(), 2u);
}

struct BadFaultCase {
    // Also becomes the test's name through the lambda at the end of the table. GoogleTest wants
    // such names unique and made of letters, digits and underscores, hence no spaces here.
    const char* pName;
    const char* pText;
    int nLine;
    // Counted from 1, like the line. It mostly points at the offending value: in the first row 53
    // characters come before "wobble", which gives 54. An unknown key is reported at the key
    // itself, and a missing one at the opening brace of the mapping that lacks it.
    int nColumn;
    const char* pMessage; // a part of the first problem after "FILE:LINE:COLUMN: "
};

class BadFaultTest : public ::testing::TestWithParam<BadFaultCase> {};

TEST_P(BadFaultTest, NamesFileLineColumnAndKeyAndRunsNothing)
{
    const BadFaultCase& c = GetParam();
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_FALSE(ParseScenarioText(c.pText, "bad.yaml", {}, scenario, problems)) << c.pName;
    // Guards the problems[0] reads below; a refusal without a message is a failure of its own.
    ASSERT_FALSE(problems.empty());
    // The position is compared as an exact prefix, while the message may stand anywhere after it.
    // A row can therefore quote only the telling part of a long message.
    const std::string prefix =
        "bad.yaml:" + std::to_string(c.nLine) + ":" + std::to_string(c.nColumn) + ": ";
    EXPECT_EQ(problems[0].rfind(prefix, 0), 0u) << c.pName << ": " << problems[0];
    EXPECT_NE(problems[0].find(c.pMessage), std::string::npos) << c.pName << ": " << problems[0];
}

// Several rows hold a fault that is valid elsewhere: "drop" is accepted for a newsol server above
// but refused for send idm and for an audioclips server. The selection rows cover both ends of the
// range, as a probability of 0 and one of 1.5 are refused and 0.5 passes in the first test.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFaultTest,
    ::testing::Values(
        BadFaultCase{"unknown_fault", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, fault: wobble }\n",
                     2, 54, "fault: unknown fault 'wobble'"},
        BadFaultCase{"fault_not_for_kind", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, fault: drop }\n",
                     2, 54, "fault: fault 'drop' does not fit send idm"},
        BadFaultCase{"bad_value", "steps:\n  - { send: itg, host: h, port: 1, camera: 1, fault: \"split:0:50ms\" }\n",
                     2, 54, "fault: split: "},
        BadFaultCase{"bad_item_in_list", "steps:\n  - send: idm\n    host: h\n    port: 1\n    camera: 1\n    fault: [ \"delay:1s\", [x] ]\n",
                     6, 26, "fault: expected a single value"},
        BadFaultCase{"empty_list", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, fault: [] }\n",
                     2, 54, "fault: an empty list"},
        BadFaultCase{"every_zero", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, fault: reset, fault_every: 0 }\n",
                     2, 74, "fault_every: expected a whole number from 1"},
        BadFaultCase{"probability_above_one", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, fault: reset, fault_probability: 1.5 }\n",
                     2, 80, "fault_probability: must be a number above 0 and at most 1, not '1.5'"},
        BadFaultCase{"selection_without_fault", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, fault_seed: 3 }\n",
                     2, 59, "need a fault key"},
        BadFaultCase{"server_fault_for_other_front", "servers:\n  - newsol: { faults: \"status:503\" }\nsteps:\n  - wait: 1s\n",
                     2, 23, "newsol.faults: "},
        BadFaultCase{"server_unknown_key", "servers:\n  - newsol: { fault: drop }\nsteps:\n  - wait: 1s\n",
                     2, 15, "unknown key 'fault'"},
        BadFaultCase{"server_fault_unknown_server", "servers: [ { name: b, newsol: {} } ]\nsteps:\n  - server_fault: { server: c, fault: drop }\n",
                     3, 29, "server_fault.server: unknown server 'c' (declared: b)"},
        BadFaultCase{"server_fault_wrong_front", "servers: [ { name: c, audioclips: {} } ]\nsteps:\n  - server_fault: { server: c, fault: drop }\n",
                     3, 39, "server_fault.fault: "},
        BadFaultCase{"server_fault_neither", "servers: [ { name: b, newsol: {} } ]\nsteps:\n  - server_fault: { server: b }\n",
                     3, 19, "missing required key: fault or clear: true"},
        BadFaultCase{"server_fault_clear_and_fault", "servers: [ { name: b, newsol: {} } ]\nsteps:\n  - server_fault: { server: b, clear: true, fault: drop }\n",
                     3, 39, "server_fault.clear: cannot go with fault"},
        BadFaultCase{"server_fault_bad_probability", "servers: [ { name: b, newsol: {} } ]\nsteps:\n  - server_fault: { server: b, fault: drop, probability: 0 }\n",
                     3, 58, "server_fault.probability: must be a number above 0"}),
    [](const ::testing::TestParamInfo<BadFaultCase>& row) { return std::string(row.param.pName); });

} // namespace
