// The figures of "kestrune-cli run --json" as a script reads them: JSON numbers, not texts.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "emulators/idm_networks.h"
#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// The IDM bell ends its answer wait at once on an answer that fills its buffer.
std::string FullAnswer(const std::string& text)
{
    return text + std::string(kIdmAnswerCapacity - text.size(), '\0');
}

TEST(JsonFigures, ARealRunWritesCountsRatesAndTimesAsNumbers)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    CClosedPort closed;
    ASSERT_NE(closed.Port(), 0);
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string scenario = dir.File("figures.yaml");
    std::ofstream(scenario) << "defaults: { host: 127.0.0.1, camera: \"1-3\" }\n"
                               "steps:\n"
                               "  - { name: answered, send: idm, port: " << vms.Port() << " }\n"
                               "  - { name: refused, send: idm, port: " << closed.Port()
                            << ", expect: { ok: false } }\n";
    const std::string json = dir.File("out.jsonl");
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", scenario, "--json", json});
    ASSERT_EQ(run.nExitCode, 0) << run.strStdout << run.strStderr;

    std::ifstream in(json);
    std::vector<nlohmann::json> steps;
    for (std::string line; std::getline(in, line);)
        steps.push_back(nlohmann::json::parse(line)); // throws, failing the test, on a bad line
    ASSERT_EQ(steps.size(), 2u);

    // Three alarms, every one answered: counts are integers, the rate a fraction, times in ms.
    const nlohmann::json& answered = steps[0].at("figures");
    EXPECT_TRUE(answered.at("started").is_number_integer()) << answered;
    EXPECT_EQ(answered.at("started").get<int>(), 3);
    EXPECT_EQ(answered.at("failed").get<int>(), 0);
    EXPECT_TRUE(answered.at("success_rate").is_number_float()) << answered;
    EXPECT_EQ(answered.at("success_rate").get<double>(), 1.0);
    EXPECT_TRUE(answered.at("achieved_rate_per_s").is_number()) << answered;
    for (const char* time : {"p50_ms", "p99_ms", "max_ms", "exchange_max_ms"}) {
        ASSERT_TRUE(answered.at(time).is_number()) << time << ": " << answered;
        EXPECT_GE(answered.at(time).get<double>(), 0.0) << time;
    }
    EXPECT_LE(answered.at("p50_ms").get<double>(), answered.at("max_ms").get<double>());
    EXPECT_TRUE(steps[0].at("duration_ms").is_number());

    // Three refused alarms: a rate of 0 and no latency at all (null, not a fast-looking 0).
    const nlohmann::json& refused = steps[1].at("figures");
    EXPECT_EQ(refused.at("failed").get<int>(), 3) << refused;
    EXPECT_EQ(refused.at("success_rate").get<double>(), 0.0);
    EXPECT_TRUE(refused.at("p50_ms").is_null()) << refused;
    EXPECT_TRUE(refused.at("max_ms").is_null()) << refused;
}

} // namespace
