// Reading and checking scenario files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/default_settings.h"
#include "config/encoding.h"
#include "config/number_text.h"
#include "scenario/read/data_table.h"
#include "scenario/read/scenario_reader.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kGoodFile = R"(name: Lobby alarm handling
defaults:
  host: 127.0.0.1
  timeout: 7s
servers:
  - name: bell7
    newsol: { port: 33000 }
  - name: clips
    audioclips: { port: 8080, clips: "1=Fire|3=Warning", code: 200 }
steps:
  - name: IDM bell 1 raises an alarm
    send: idm
    port: 9200
    camera: 1
    expect: { ok: true, answer_contains: "OK", max_latency: 250ms }
  - name: VMS client connected
    expect_clients: { server: bell7, count: 1, within: 30s }
  - push: { server: bell7, camera: 7 }
  - expect_frame: { server: bell7, type: talk_connect, camera: 7 }
  - name: HTTP bell event
    send: http
    port: ${HTTP_PORT}
    login: admin
    password_env: KESTRUNE_TEST_PASSWORD
    event_type: 1
    expect: { ok: true, status: 200 }
  - expect_request: { server: clips, method: POST, path: /audioclip/play.cgi, body_contains: "3", within: 10s }
  - wait: 500ms
)";

// The sample's HTTP step has a password_env key, and the reader refuses a variable that is not
// set, so the password has to be in the environment before the parse and is removed afterwards.
TEST(ScenarioReader, ReadsEveryKindOfStepWithDefaultsAndVariables)
{
    ::setenv("KESTRUNE_TEST_PASSWORD", "secret", 1);
    Scenario scenario;
    std::vector<std::string> problems;
    // HTTP_PORT is handed in as text and must come out as the number 8081 in the HTTP step's port.
    ASSERT_TRUE(ParseScenarioText(kGoodFile, "lobby.yaml", {{"HTTP_PORT", "8081"}}, scenario, problems))
        << (problems.empty() ? "" : problems[0]);
    EXPECT_EQ(scenario.strName, "Lobby alarm handling");
    // ASSERT rather than EXPECT: the lines below index into the vector, so a wrong count has to
    // stop the test here.
    ASSERT_EQ(scenario.vecServers.size(), 2u);
    EXPECT_EQ(scenario.vecServers[0].strName, "bell7");
    EXPECT_EQ(scenario.vecServers[0].eKind, EScenarioServerKind::NewSol);
    EXPECT_EQ(scenario.vecServers[0].nPort, 33000);
    EXPECT_EQ(scenario.vecServers[1].eKind, EScenarioServerKind::AudioClips);
    EXPECT_EQ(scenario.vecServers[1].strClips, "1=Fire|3=Warning");

    ASSERT_EQ(scenario.vecSteps.size(), 7u);
    const SendSpec& idm = scenario.vecSteps[0].send;
    EXPECT_EQ(scenario.vecSteps[0].eKind, EScenarioStepKind::Send);
    EXPECT_EQ(scenario.vecSteps[0].pos.nLine, 11);
    EXPECT_EQ(scenario.vecSteps[0].pos.nColumn, 5);
    EXPECT_EQ(scenario.vecSteps[0].pos.strFile, "lobby.yaml");
    EXPECT_EQ(idm.eKind, EAlarmKind::Idm);
    EXPECT_EQ(idm.strHost, "127.0.0.1"); // from defaults
    EXPECT_EQ(idm.nPort, 9200);
    EXPECT_EQ(idm.strCamera, "1");
    EXPECT_TRUE(idm.expect.bOk);
    EXPECT_EQ(idm.expect.optAnswerContains, std::optional<std::string>("OK"));
    ASSERT_TRUE(idm.expect.optMaxLatency.has_value());
    // Durations are held in milliseconds whatever unit the file uses: 250ms gives 250 here, and
    // 30s gives 30000 in the next step.
    EXPECT_EQ(idm.expect.optMaxLatency->count(), 250);

    EXPECT_EQ(scenario.vecSteps[1].server.durWithin.count(), 30000);
    EXPECT_EQ(scenario.vecSteps[2].eKind, EScenarioStepKind::Push);
    // This step has no name key, so the reader builds one from the step's kind, camera and server.
    EXPECT_EQ(scenario.vecSteps[2].strName, "push camera 7 on bell7");
    // The file gives the frame type as the word talk_connect, and the model holds its number.
    EXPECT_EQ(scenario.vecSteps[3].server.nFrameType, 0xE9);
    EXPECT_EQ(scenario.vecSteps[3].server.optCamera, std::optional<int32_t>(7));
    // This step has no within key, so its wait comes from the 7s in defaults. The expect_clients
    // step above has its own 30s, which wins over the default.
    EXPECT_EQ(scenario.vecSteps[3].server.durWithin.count(), 7000); // defaults.timeout

    const SendSpec& http = scenario.vecSteps[4].send;
    EXPECT_EQ(http.eKind, EAlarmKind::Http);
    EXPECT_EQ(http.nPort, 8081);
    // The model keeps the name of the environment variable, not the password found in it.
    EXPECT_EQ(http.strPasswordEnv, "KESTRUNE_TEST_PASSWORD");
    EXPECT_EQ(http.nEventType, 1);
    EXPECT_EQ(http.expect.nStatus, 200);

    // A step refers to its server by index into vecServers: clips is declared second, so the index
    // is 1.
    EXPECT_EQ(scenario.vecSteps[5].server.nServer, 1u);
    EXPECT_EQ(scenario.vecSteps[5].server.strMethod, "POST");
    EXPECT_EQ(scenario.vecSteps[6].durWait.count(), 500);
    EXPECT_EQ(scenario.vecSteps[6].strName, "wait 500ms");
    ::unsetenv("KESTRUNE_TEST_PASSWORD");
}

// Uses the shortest text that still has a server and an expectation, so each value checked here is
// one the reader filled in itself.
TEST(ScenarioReader, NameDefaultsToTheFileNameAndWaitsToFiveSeconds)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText("servers: [ { newsol: {} } ]\nsteps:\n  - expect_clients: { server: newsol }\n",
                                  "ci/smoke.test.yaml", {}, scenario, problems))
        << problems[0];
    // The folder and only the last extension are dropped: "ci/smoke.test.yaml" becomes
    // "smoke.test", not "smoke".
    EXPECT_EQ(scenario.strName, "smoke.test");
    // A server without a name takes its kind as its name, which is how the step can refer to it as
    // "newsol".
    EXPECT_EQ(scenario.vecServers[0].strName, "newsol");
    EXPECT_EQ(scenario.vecServers[0].nPort, 0);
    EXPECT_EQ(scenario.vecSteps[0].server.durWithin, kDefaultExpectationWait);
    EXPECT_EQ(scenario.vecSteps[0].server.nCount, 1);
}

// One refused text with the place and wording of its first problem. Lines and columns count from
// 1.
struct BadFileCase {
    // Used unchanged as the last part of the test's name, so it has to be unique in the table and
    // made of letters, digits and underscores only, as GoogleTest requires.
    const char* pName;
    const char* pText;
    int nLine;
    int nColumn;
    const char* pMessage; // a part of the first problem after "FILE:LINE:COLUMN: "
};

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

// Parses one bad text without any variables, so a ${NAME} in it counts as undefined. The variable
// named by the unset_password_env case is removed first, as a value left in the environment would
// make that text acceptable.
TEST_P(BadFileTest, NamesFileLineColumnAndKey)
{
    const BadFileCase& c = GetParam();
    ::unsetenv("KESTRUNE_TEST_UNSET_PASSWORD");
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_FALSE(ParseScenarioText(c.pText, "bad.yaml", {}, scenario, problems)) << c.pName;
    ASSERT_FALSE(problems.empty());
    // The colon and space at the end close the column number, so an expected column 1 does not
    // match a reported column 11.
    const std::string prefix = "bad.yaml:" + std::to_string(c.nLine) + ":" + std::to_string(c.nColumn) + ": ";
    // With a start of 0, rfind looks at position 0 only, so this asks whether the problem begins
    // with the prefix.
    EXPECT_EQ(problems[0].rfind(prefix, 0), 0u) << c.pName << ": " << problems[0];
    EXPECT_NE(problems[0].find(c.pMessage), std::string::npos) << c.pName << ": " << problems[0];
}

const char* const kSendHead = "steps:\n  - send: idm\n    host: 127.0.0.1\n";

// Where a problem points depends on its kind. An unknown, repeated or misplaced key is reported at
// the key, a bad value at the value, and a missing key at the start of the mapping that lacks it.
// In port_not_number, four spaces and "port: " fill ten columns, so "eighty" starts in column 11.
// For port ranges the width is checked before the bounds: 0-70000 is refused as too wide, while
// 65000-65536, only 537 values, gets as far as the 1-65535 check. Port 0 is fine alone but not
// inside a range.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFileTest,
    ::testing::Values(
        BadFileCase{"unknown_top_key", "stepz: []\n", 1, 1, "unknown key 'stepz'"},
        BadFileCase{"missing_steps", "name: x\n", 1, 1, "missing required key 'steps'"},
        BadFileCase{"empty_file", "", 1, 1, "missing required key 'steps'"},
        BadFileCase{"syntax_error", "steps:\n  - send: idm\n   port: [9200\n", 3, 4, "YAML syntax error"},
        BadFileCase{"unknown_step_key", "steps:\n  - send: idm\n    host: h\n    port: 1\n    camera: 1\n    prot: 9\n",
                    6, 5, "unknown key 'prot'"},
        BadFileCase{"password_in_file", "steps:\n  - send: http\n    host: h\n    port: 1\n    password: x\n",
                    5, 5, "password_env"},
        BadFileCase{"port_not_number", "steps:\n  - send: idm\n    host: h\n    port: eighty\n    camera: 1\n",
                    4, 11, "port: expected a whole number"},
        BadFileCase{"port_out_of_range", "steps:\n  - send: idm\n    host: h\n    port: 70000\n    camera: 1\n",
                    4, 11, "port: expected a whole number from 1 to 65535"},
        BadFileCase{"camera_list", "steps:\n  - send: idm\n    host: h\n    port: 1\n    camera: [1, 2]\n",
                    5, 13, "camera: expected a single value, found a list"},
        BadFileCase{"missing_port", "steps:\n  - send: idm\n    host: h\n    camera: 1\n", 2, 5,
                    "missing required key 'port'"},
        BadFileCase{"missing_camera", "steps:\n  - send: itg\n    host: h\n    port: 1\n", 2, 5,
                    "missing required key 'camera'"},
        BadFileCase{"unknown_kind", "steps:\n  - send: fax\n", 2, 11, "unknown kind 'fax'"},
        BadFileCase{"http_key_on_idm", "steps:\n  - send: idm\n    host: h\n    port: 1\n    camera: 1\n    login: a\n",
                    6, 5, "login does not apply to send: idm"},
        BadFileCase{"answer_wait_on_itg", "steps:\n  - send: itg\n    host: h\n    port: 1\n    camera: 1\n    answer_wait: first\n",
                    6, 5, "answer_wait does not apply to send: itg"},
        BadFileCase{"answer_wait_unknown", "steps:\n  - send: idm\n    host: h\n    port: 1\n    camera: 1\n    answer_wait: fast\n",
                    6, 18, "answer_wait: must be full or first, not 'fast'"},
        BadFileCase{"two_kinds", "steps:\n  - wait: 1s\n    send: idm\n", 2, 11, "in one step"},
        BadFileCase{"no_kind", "steps:\n  - name: nothing\n", 2, 5, "missing required key"},
        BadFileCase{"bad_duration", "steps:\n  - wait: 5 seconds\n", 2, 11, "'5 seconds' is not a duration"},
        BadFileCase{"bad_within", "servers: [ { name: b, newsol: {} } ]\nsteps:\n  - expect_clients: { server: b, within: 3 hours }\n",
                    3, 42, "expect_clients.within"},
        BadFileCase{"bad_default_timeout", "defaults: { timeout: soon }\nsteps:\n  - wait: 1s\n", 1, 22,
                    "defaults.timeout"},
        BadFileCase{"unknown_server", "servers: [ { name: bell7, newsol: {} } ]\nsteps:\n  - push: { server: bell8, camera: 7 }\n",
                    3, 21, "unknown server 'bell8' (declared: bell7)"},
        BadFileCase{"wrong_server_kind", "servers: [ { name: clips, audioclips: {} } ]\nsteps:\n  - push: { server: clips, camera: 7 }\n",
                    3, 21, "needs a newsol server"},
        BadFileCase{"duplicate_server", "servers:\n  - newsol: {}\n  - newsol: {}\nsteps:\n  - wait: 1s\n", 3, 5,
                    "'newsol' is used twice"},
        BadFileCase{"server_without_kind", "servers:\n  - name: x\nsteps:\n  - wait: 1s\n", 2, 5,
                    "newsol or audioclips"},
        BadFileCase{"bad_frame_type", "servers: [ { newsol: {} } ]\nsteps:\n  - expect_frame: { server: newsol, type: hello }\n",
                    3, 43, "expect_frame.type"},
        BadFileCase{"push_without_camera", "servers: [ { newsol: {} } ]\nsteps:\n  - push: { server: newsol }\n",
                    3, 11, "missing required key 'camera'"},
        BadFileCase{"undefined_variable", "steps:\n  - send: idm\n    host: ${VMS_HOST}\n    port: 1\n    camera: 1\n",
                    3, 11, "host: undefined variable 'VMS_HOST'"},
        BadFileCase{"unset_password_env", "steps:\n  - send: http\n    host: h\n    port: 1\n    password_env: KESTRUNE_TEST_UNSET_PASSWORD\n",
                    5, 19, "'KESTRUNE_TEST_UNSET_PASSWORD' is not set"},
        BadFileCase{"duplicate_key", "steps:\n  - send: idm\n    host: h\n    host: g\n    port: 1\n    camera: 1\n",
                    4, 5, "key 'host' appears twice"},
        BadFileCase{"ok_not_bool", "steps:\n  - send: idm\n    host: h\n    port: 1\n    camera: 1\n    expect: { ok: maybe }\n",
                    6, 19, "expect.ok: expected true or false"},
        BadFileCase{"tls_on_idm", "steps:\n  - send: idm\n    host: h\n    port: 1\n    camera: 1\n    tls: true\n",
                    6, 5, "tls does not apply to send: idm"},
        BadFileCase{"tls_not_bool", "steps:\n  - send: http\n    host: h\n    port: 1\n    tls: yes please\n",
                    5, 10, "tls: expected true or false"},
        BadFileCase{"insecure_without_tls", "steps:\n  - send: http\n    host: h\n    port: 1\n    insecure: true\n",
                    5, 15, "insecure: needs tls: true"},
        BadFileCase{"insecure_with_cacert", "steps:\n  - send: http\n    host: h\n    port: 1\n    tls: true\n    insecure: true\n    cacert: /etc/hostname\n",
                    6, 15, "insecure: cannot go with cacert"},
        BadFileCase{"cacert_missing", "steps:\n  - send: http\n    host: h\n    port: 1\n    tls: true\n    cacert: /nonexistent/ca.pem\n",
                    6, 13, "cacert: '/nonexistent/ca.pem' is not a readable file"},
        BadFileCase{"cacert_folder", "steps:\n  - send: http\n    host: h\n    port: 1\n    tls: true\n    cacert: /tmp\n",
                    6, 13, "is not a readable file"},
        BadFileCase{"tls_cert_without_key", "servers:\n  - audioclips: { tls_cert: /etc/hostname }\nsteps:\n  - wait: 1s\n",
                    2, 17, "tls_cert and tls_key go together"},
        BadFileCase{"tls_key_missing_file", "servers:\n  - audioclips: { tls_cert: /etc/hostname, tls_key: /nonexistent/key.pem }\nsteps:\n  - wait: 1s\n",
                    2, 53, "audioclips.tls_key: '/nonexistent/key.pem' is not a readable file"},
        BadFileCase{"port_range_reversed", "servers:\n  - newsol: { port: \"33099-33000\" }\nsteps:\n  - wait: 1s\n",
                    2, 21, "newsol.port: range '33099-33000' is reversed"},
        BadFileCase{"port_range_too_wide", "servers:\n  - audioclips: { port: 0-70000 }\nsteps:\n  - wait: 1s\n",
                    2, 25, "audioclips.port: range '0-70000' is wider than 65536 values"},
        BadFileCase{"port_range_past_65535", "servers:\n  - newsol: { port: 65000-65536 }\nsteps:\n  - wait: 1s\n",
                    2, 21, "newsol.port: range '65000-65536' must lie within 1-65535"},
        BadFileCase{"port_range_from_0", "servers:\n  - newsol: { port: 0-3 }\nsteps:\n  - wait: 1s\n",
                    2, 21, "newsol.port: range '0-3' must lie within 1-65535"},
        BadFileCase{"port_range_not_numbers", "servers:\n  - newsol: { port: 33000-x }\nsteps:\n  - wait: 1s\n",
                    2, 21, "newsol.port: takes a port (0 to 65535) or a range FIRST-LAST, not '33000-x'"},
        BadFileCase{"single_port_keeps_its_message", "servers:\n  - newsol: { port: 70000 }\nsteps:\n  - wait: 1s\n",
                    2, 21, "newsol.port: expected a whole number from 0 to 65535, found '70000'"},
        BadFileCase{"step_port_outside_range", "servers: [ { name: b, newsol: { port: 33000-33002 } } ]\nsteps:\n  - expect_frame: { server: b, port: 33003 }\n",
                    3, 38, "expect_frame.port: server 'b' listens on ports 33000-33002, not on 33003"},
        BadFileCase{"step_port_other_single", "servers: [ { name: b, newsol: { port: 33000 } } ]\nsteps:\n  - push: { server: b, camera: 1, port: 33001 }\n",
                    3, 41, "push.port: server 'b' listens on port 33000, not on 33001"},
        BadFileCase{"step_port_system_picked", "servers: [ { name: c, audioclips: {} } ]\nsteps:\n  - expect_request: { server: c, port: 8080 }\n",
                    3, 40, "expect_request.port: server 'c' listens on a port the system picks"},
        BadFileCase{"step_port_not_number", "servers: [ { name: b, newsol: { port: 33000-33002 } } ]\nsteps:\n  - expect_clients: { server: b, port: first }\n",
                    3, 40, "expect_clients.port: expected a whole number from 1 to 65535, found 'first'"},
        BadFileCase{"steps_not_list", "steps: { send: idm }\n", 1, 8, "expected a list"},
        BadFileCase{"root_is_list", "- wait: 1s\n", 1, 1, "expected a mapping"}),
    [](const ::testing::TestParamInfo<BadFileCase>& row) { return std::string(row.param.pName); });

// The defaults turn TLS on for all three steps. The first two add insecure and cacert, each of
// which is accepted without a tls key of its own, and the third turns TLS off again. The two
// options need separate steps because the reader refuses them together.
TEST(ScenarioReader, HttpStepsTakeTheTlsKeysFromTheStepOrTheDefaults)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText("defaults: { tls: true }\nsteps:\n"
                                  "  - send: http\n    host: h\n    port: 443\n    insecure: true\n"
                                  "  - send: http\n    host: h\n    port: 443\n    cacert: /etc/hostname\n"
                                  "  - send: http\n    host: h\n    port: 80\n    tls: false\n",
                                  "tls.yaml", {}, scenario, problems))
        << (problems.empty() ? std::string() : problems[0]);
    ASSERT_EQ(scenario.vecSteps.size(), 3u);
    EXPECT_TRUE(scenario.vecSteps[0].send.bTls);
    EXPECT_TRUE(scenario.vecSteps[0].send.bInsecure);
    EXPECT_TRUE(scenario.vecSteps[1].send.bTls);
    // The insecure setting of the step before must not carry over to this one.
    EXPECT_FALSE(scenario.vecSteps[1].send.bInsecure);
    // The path is stored as written, but the reader also checks that the file can be read, so
    // /etc/hostname merely stands in as a file that exists.
    EXPECT_EQ(scenario.vecSteps[1].send.strCaCertFile, "/etc/hostname");
    // An explicit false in the step has to win over true in the defaults, so the reader must tell
    // a missing key from a false one.
    EXPECT_FALSE(scenario.vecSteps[2].send.bTls);
}

// The first step has nothing but its kind, so host, port and preset come from the file's defaults
// and the remaining fields from the kDefaultHttp constants. The second sets some of those fields
// itself, to show that each one falls back separately.
TEST(ScenarioReader, HttpStepsCarryTheWindowsDefaultsForWhatTheFileLeavesOut)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText(R"(
defaults: { host: 127.0.0.1, port: 8081, preset: "5" }
steps:
  - send: http
  - { send: http, login: operator, terminal_name: "Gate 2", event_type: 2 }
)", "http.yaml", {}, scenario, problems)) << problems[0];
    ASSERT_EQ(scenario.vecSteps.size(), 2u);
    // The runner sends the model as it stands: the defaults, in UTF-8, turn back into the very
    // CP949 bytes the window sends.
    const SendSpec& bare = scenario.vecSteps[0].send;
    // Pairs each field of the bare step, held in UTF-8, with the constant it should come from,
    // held as CP949 bytes. They cannot be compared directly, so the loop converts the field first.
    const std::vector<std::pair<std::string, const char*>> fields = {
        {bare.strLogin, kDefaultHttpLoginId},         {bare.strDeviceId, kDefaultHttpCameraId},
        {bare.strTerminalKey, kDefaultHttpTerminalKey}, {bare.strTerminalName, kDefaultHttpTerminalName},
        {bare.strDescription, kDefaultHttpDescription}};
    for (const auto& [utf8, cp949] : fields)
        EXPECT_EQ(Utf8ToAnsi(utf8), cp949) << utf8;
    EXPECT_EQ(bare.strPreset, "5"); // from defaults
    // The constant is text while the model holds a number, so it goes through LeadingInt before
    // the comparison.
    EXPECT_EQ(bare.nEventType, LeadingInt(kDefaultHttpEventType));

    const SendSpec& own = scenario.vecSteps[1].send;
    EXPECT_EQ(own.strLogin, "operator");
    EXPECT_EQ(own.strTerminalName, "Gate 2");
    EXPECT_EQ(own.nEventType, 2);
    // Giving some keys does not switch off the defaults of the others: device_id is left out here
    // and still gets its constant.
    EXPECT_EQ(Utf8ToAnsi(own.strDeviceId), kDefaultHttpCameraId);
}

// Checks first how a server's port value becomes a first port and a count, then how steps pick one
// port out of such a range.
TEST(ScenarioReader, ServerPortsAreOnePortOrARangeAndStepsMayNameOneOfThem)
{
    // The count includes both ends: 33000-33099 gives 33099 - 33000 + 1 = 100, and 5-5 gives 1. A
    // single port is a range of one, and 0, for a port the system picks, also counts as one.
    struct Row {
        const char* pName;
        const char* pPort;   // as written after "port: "
        uint16_t nFirst;
        uint32_t nCount;
    };
    const Row rows[] = {
        {"single", "33000", 33000, 1},         {"system_picks", "0", 0, 1},
        {"quoted_single", "\"8080\"", 8080, 1}, {"quoted_range", "\"33000-33099\"", 33000, 100},
        {"plain_range", "33000-33002", 33000, 3}, {"variables", "\"${FIRST}-${LAST}\"", 40000, 2},
        {"one_port_range", "5-5", 5, 1},        {"whole_span", "1-65535", 1, 65535},
    };
    for (const Row& row : rows) {
        // Adds the row's name to any failure below, as the rows share the same assertions.
        SCOPED_TRACE(row.pName);
        // The port text is pasted in with its quotes, so quoted and plain spellings both reach the
        // reader. A wait of 0 serves as the one required step and needs no unit.
        const std::string text = std::string("servers: [ { name: b, newsol: { port: ") + row.pPort +
                                 " } } ]\nsteps:\n  - wait: 0\n";
        Scenario scenario;
        std::vector<std::string> problems;
        // Both variables are passed for every row, though only one row uses them. They are filled
        // in before the range is split, so "${FIRST}-${LAST}" is read as 40000-40001.
        ASSERT_TRUE(ParseScenarioText(text, "ports.yaml", {{"FIRST", "40000"}, {"LAST", "40001"}}, scenario,
                                      problems))
            << problems[0];
        ASSERT_EQ(scenario.vecServers.size(), 1u);
        EXPECT_EQ(scenario.vecServers[0].nPort, row.nFirst);
        EXPECT_EQ(scenario.vecServers[0].nPortCount, row.nCount);
    }

    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_TRUE(ParseScenarioText(R"(
servers: [ { name: b, newsol: { port: 33000-33002 } }, { name: c, audioclips: { port: 8080-8081 } } ]
steps:
  - push: { server: b, camera: 7, port: 33002 }
  - push: { server: b, camera: 8 }
  - expect_clients: { server: b, port: 33000 }
  - expect_frame: { server: b, port: 33001 }
  - expect_request: { server: c, port: 8081 }
)", "ports.yaml", {}, scenario, problems)) << problems[0];
    ASSERT_EQ(scenario.vecSteps.size(), 5u);
    // In step order. The second push names no port and must stay empty instead of taking the first
    // port of the range. The others cover the first, middle and last port of b and the last port
    // of c.
    const std::vector<std::optional<uint16_t>> ports = {33002, std::nullopt, 33000, 33001, 8081};
    for (size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(scenario.vecSteps[i].server.optPort, ports[i]) << i;
    // A default step name says which bell it is about.
    EXPECT_EQ(scenario.vecSteps[0].strName, "push camera 7 on b port 33002");
    // Without a port key the generated name has no port part, even though the server listens on
    // three.
    EXPECT_EQ(scenario.vecSteps[1].strName, "push camera 8 on b");
}

// Two bad waits are followed by a good one, so exactly two problems are expected: the reader goes
// on after the first, and the valid step adds none.
TEST(ScenarioReader, ReportsEveryProblemNotJustTheFirst)
{
    Scenario scenario;
    std::vector<std::string> problems;
    ASSERT_FALSE(ParseScenarioText("steps:\n  - wait: x\n  - wait: y\n  - wait: 1s\n", "f.yaml", {},
                                   scenario, problems));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("f.yaml:2:", 0), 0u);
    EXPECT_EQ(problems[1].rfind("f.yaml:3:", 0), 0u);
}

// The same scenario and problem list go through three loads in a row: a missing file, a folder and
// a good file.
TEST(ScenarioReader, FileThatCannotBeReadIsAProblemNamingIt)
{
    CTempDir dir;
    Scenario scenario;
    std::vector<std::string> problems;
    EXPECT_FALSE(LoadScenarioFile(dir.File("missing.yaml"), {}, scenario, problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("missing.yaml"), std::string::npos);
    EXPECT_FALSE(LoadScenarioFile(dir.Path(), {}, scenario, problems));
    // Still one, although the list already held the problem of the load before: a load replaces
    // old problems and does not add to them.
    ASSERT_EQ(problems.size(), 1u);

    ASSERT_TRUE(WriteTestFile(dir.File("ok.yaml"), "steps: [ { wait: 0 } ]\n"));
    EXPECT_TRUE(LoadScenarioFile(dir.File("ok.yaml"), {}, scenario, problems));
    // After two failed loads the same Scenario object can still be filled, and the name again
    // comes from the file name.
    EXPECT_EQ(scenario.strName, "ok");
}

} // namespace

// The example files the README shows and the package installs must load as they are (with the
// variable and password the README's command gives).
TEST(ScenarioReader, ShippedExamplesLoad)
{
    ::setenv("VMS_PASSWORD", "secret", 1);
    // KESTRUNE_SOURCE_DIR is a macro the build has to define, so the examples are found whatever
    // folder the test runs in.
    const std::filesystem::path folder = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "examples";
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".yaml" && entry.path().extension() != ".yml")
            continue;
        // An example run over a table (X.yaml with X-bells.csv) loads with every row's values.
        std::filesystem::path table = entry.path();
        // The table's name is built from the example's stem: lobby.yaml would look for
        // lobby-bells.csv in the same folder.
        table.replace_filename(entry.path().stem().string() + "-bells.csv");
        // Starts with a single run that has only VMS set, which is what an example without a table
        // is loaded with.
        std::vector<ScenarioVariables> runs{{{"VMS", "192.0.2.10"}}};
        if (std::filesystem::exists(table)) {
            DataTable rows;
            std::string problem;
            ASSERT_TRUE(LoadDataTable(table.string(), rows, problem)) << problem;
            // With a table the plain run has to go, since it lacks the values that the rows
            // supply. One run per row takes its place, each with VMS as well.
            runs.clear();
            for (const DataRow& row : rows.vecRows)
                runs.push_back(RowVariables(row, {{"VMS", "192.0.2.10"}}));
        }
        for (const ScenarioVariables& variables : runs) {
            Scenario scenario;
            std::vector<std::string> problems;
            // EXPECT lets the loop carry on, so one broken example does not hide the others. The
            // message names the file and its first problem.
            EXPECT_TRUE(LoadScenarioFile(entry.path().string(), variables, scenario, problems))
                << entry.path() << ": " << (problems.empty() ? "" : problems[0]);
            EXPECT_FALSE(scenario.vecSteps.empty()) << entry.path();
        }
        ++loaded;
    }
    // Without a minimum the test would also pass if the folder held no YAML files and the loop
    // checked nothing.
    EXPECT_GE(loaded, 3);
}
