// The JSON Schema editors check scenario files with agrees with the reader: every shipped example
// and every scenario the tests write out that the reader accepts is valid, and what the reader
// refuses for its structure (an unknown key, a wrong type, a missing kind) the schema refuses too.
// Checked with a real validator (python3-jsonschema) through scripts/check-scenario-schema.py.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scenario/read/scenario_reader.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

const std::string kSource = KESTRUNE_SOURCE_DIR;
// A cold python3 with jsonschema and yaml loaded, on a loaded machine.
constexpr int kValidatorWaitMs = 60000;

// Runs the validator over files; its exit code (0 all valid, 1 some refused) and what it said.
ProcessResult Validate(const std::vector<std::string>& files)
{
    std::vector<std::string> args{kSource + "/scripts/check-scenario-schema.py", "--schema",
                                  kSource + "/packaging/scenario.schema.json"};
    args.insert(args.end(), files.begin(), files.end());
    return RunProcess("/usr/bin/python3", args, kValidatorWaitMs);
}

// The reader's verdict, every ${NAME} given a number so only the structure decides.
bool ReaderAccepts(const std::string& text, std::vector<std::string>& problems)
{
    ScenarioVariables variables;
    for (const std::string& name : UndefinedVariableNames(text, {}))
        variables[name] = "1";
    Scenario scenario;
    return ParseScenarioText(text, "t.yaml", variables, scenario, problems);
}

// The raw string literals of the test sources that look like scenario files.
std::vector<std::string> ScenariosInTests()
{
    std::vector<std::string> found;
    const std::regex literal(R"lit(R"\(\s*((?:name|steps|defaults|servers):[\s\S]*?)\)")lit");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/tests")) {
        if (entry.path().extension() != ".cpp")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it)
            found.push_back((*it)[1]);
    }
    return found;
}

TEST(ScenarioSchema, ExamplesAndEveryScenarioTheReaderAcceptsAreValid)
{
    CTempDir dir;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kSource + "/examples"))
        if (entry.path().extension() == ".yaml") {
            files.push_back(entry.path().string());
            // An editor finds the schema through the file's first line.
            std::ifstream in(entry.path());
            std::string first;
            std::getline(in, first);
            EXPECT_EQ(first.rfind("# yaml-language-server: $schema=", 0), 0u) << entry.path();
        }
    ASSERT_GE(files.size(), 3u);
    // Every key of every step kind and server, as the reader takes it.
    const std::vector<std::string> samples = {
        R"(name: all keys
defaults: { host: 127.0.0.1, port: 9200, camera: 1, source: 127.0.0.2, answer_wait: full, timeout: 5s }
servers:
  - { name: bell, newsol: { port: 0 } }
  - { name: clips, audioclips: { port: "0", clips: "1=Fire", code: 200 } }
  - audioclips:
steps:
  - { name: one, send: idm, camera: 3, answer_wait: first, expect: { ok: true, answer_contains: OK, max_latency: 2s } }
  - { send: itg, count: 10, rate: 5, concurrency: 2, camera: 1-5, expect: { success_rate: ">= 99%", p50: "< 1s", p90: "< 1s", p99: "<= 2s", max: "< 3s" } }
  - { send: hitek, duration: 2s, interval: 100ms }
  - { send: http, login: admin, password_env: HOME, event_type: 2, device_id: d, terminal_key: k,
      terminal_name: n, preset: "1", description: x, tls: false, expect: { status: 200 } }
  - push: { server: bell, camera: 7 }
  - expect_clients: { server: bell, count: 1, within: 1s }
  - expect_frame: { server: bell, type: talk_connect, camera: 7, within: 1s }
  - expect_frame: { server: bell, type: 3 }
  - expect_request: { server: clips, method: POST, path: /a, body_contains: "3", query_contains: x, within: 1s }
  - { name: pause, wait: 0 }
)",
        "steps:\n  - wait: ${PAUSE}\n"};
    for (size_t i = 0; i < samples.size(); ++i) {
        std::vector<std::string> problems;
        ASSERT_TRUE(ReaderAccepts(samples[i], problems)) << samples[i] << (problems.empty() ? "" : problems[0]);
        files.push_back(dir.File("sample" + std::to_string(i) + ".yaml"));
        ASSERT_TRUE(WriteTestFile(files.back(), samples[i]));
    }
    size_t fromTests = 0;
    for (const std::string& text : ScenariosInTests()) {
        std::vector<std::string> problems;
        if (!ReaderAccepts(text, problems))
            continue;
        files.push_back(dir.File("test" + std::to_string(fromTests++) + ".yaml"));
        ASSERT_TRUE(WriteTestFile(files.back(), text));
    }
    EXPECT_GE(fromTests, 10u);
    const ProcessResult run = Validate(files);
    EXPECT_EQ(run.nExitCode, 0) << run.strStdout << run.strStderr;
}

TEST(ScenarioSchema, WhatTheReaderRefusesForItsStructureTheSchemaRefusesToo)
{
    struct Case {
        const char* pName;
        std::string strText;
    };
    const Case cases[] = {
        {"unknown top key", "steps:\n  - wait: 1s\nstep: []\n"},
        {"no steps", "name: x\n"},
        {"steps not a list", "steps: { wait: 1s }\n"},
        {"empty steps", "steps: []\n"},
        {"step without a kind", "steps:\n  - name: x\n"},
        {"two kinds in one step", "steps:\n  - { wait: 1s, push: { server: a } }\n"},
        {"unknown send key", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, hots: x }\n"},
        {"unknown send kind", "steps:\n  - { send: smoke, host: h, port: 1 }\n"},
        {"HTTP key on an IDM bell", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, login: a }\n"},
        {"camera on the HTTP bell", "steps:\n  - { send: http, host: h, port: 1, camera: 1 }\n"},
        {"port a mapping", "steps:\n  - { send: idm, host: h, port: { a: 1 }, camera: 1 }\n"},
        {"host a list", "steps:\n  - { send: idm, host: [a, b], port: 1, camera: 1 }\n"},
        {"unknown expect key", "steps:\n  - { send: idm, host: h, port: 1, camera: 1, expect: { okay: true } }\n"},
        {"unknown defaults key", "defaults: { hots: h }\nsteps:\n  - wait: 1s\n"},
        {"wait a mapping", "steps:\n  - wait: { for: 1s }\n"},
        {"wait with another key", "steps:\n  - { wait: 1s, camera: 1 }\n"},
        {"push without server", "servers: [ { name: a, newsol: } ]\nsteps:\n  - push: { camera: 1 }\n"},
        {"unknown push key", "servers: [ { name: a, newsol: } ]\nsteps:\n  - push: { server: a, cam: 1 }\n"},
        {"server of two kinds", "servers: [ { newsol: , audioclips: } ]\nsteps:\n  - wait: 1s\n"},
        {"server of no kind", "servers: [ { name: a } ]\nsteps:\n  - wait: 1s\n"},
        {"unknown server key", "servers: [ { newsol: { port: 0, host: x } } ]\nsteps:\n  - wait: 1s\n"},
        {"servers a mapping", "servers: { newsol: }\nsteps:\n  - wait: 1s\n"},
        {"unknown expect_request key",
         "servers: [ { name: c, audioclips: } ]\nsteps:\n  - expect_request: { server: c, url: /a }\n"},
    };
    CTempDir dir;
    std::vector<std::string> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::vector<std::string> problems;
        EXPECT_FALSE(ReaderAccepts(c.strText, problems)) << "the reader takes it";
        files.push_back(dir.File("refused" + std::to_string(files.size()) + ".yaml"));
        ASSERT_TRUE(WriteTestFile(files.back(), c.strText));
    }
    // One validator run for all: each file refused names itself at the start of a line.
    const ProcessResult run = Validate(files);
    EXPECT_EQ(run.nExitCode, 1) << run.strStdout << run.strStderr;
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_NE(("\n" + run.strStdout).find("\n" + files[i] + ": "), std::string::npos)
            << cases[i].pName << "\n" << run.strStdout;
}

} // namespace
