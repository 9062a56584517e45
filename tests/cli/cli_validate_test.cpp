// kestrune-cli validate: the reader's checks without a run, over several files at once.

#include <gtest/gtest.h>

#include <string>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Runs the built kestrune-cli with "validate" on YAML files written to a temporary directory and
// compares its exit code and both output streams. Three runs share the two files: the sound one
// alone, both together, and the sound one without the variable it needs. A sound file is reported
// on standard output and problems go to standard error, and a problem in one file makes the whole
// run exit with 2.
TEST(CliValidate, ReportsEachFilesProblemsAndExitsByTheWorst)
{
    CTempDir dir;
    const std::string good = dir.File("good.yaml");
    const std::string bad = dir.File("bad.yaml");
    ASSERT_TRUE(WriteTestFile(good, "steps:\n  - http: {url: \"http://${VMS}/api\"}\n"
                                    "    capture: {id: {json: /id}}\n"
                                    "  - http: {url: \"http://${VMS}/api/${id}\"}\n"));
    ASSERT_TRUE(WriteTestFile(bad, "steps:\n  - http: {method: \"A B\", url: \"http://vms/\"}\n"
                                   "    capture: {9x: {header: Location}}\n"));
    // Problems come as "run" prints them. Nothing listens on the VMS address: validate must not try it.
    const ProcessResult sound = RunProcess(KESTRUNE_CLI_PATH, {"validate", good, "--var", "VMS=127.0.0.1:9"});
    EXPECT_EQ(sound.nExitCode, 0) << sound.strStderr;
    EXPECT_EQ(sound.strStdout, good + ": sound (2 steps)\n");
    EXPECT_EQ(sound.strStderr, "");

    const ProcessResult mixed = RunProcess(KESTRUNE_CLI_PATH, {"validate", good, bad, "--var", "VMS=vms"});
    EXPECT_EQ(mixed.nExitCode, 2);
    EXPECT_EQ(mixed.strStdout, good + ": sound (2 steps)\n");
    EXPECT_EQ(mixed.strStderr,
              "kestrune-cli: " + bad + ":2:20: http.method: 'A B' is not a method (letters and other token characters, "
                    "like GET or PROPFIND)\n" +
                  "kestrune-cli: " + bad + ":3:15: capture: '9x' is not a name (letters, digits and '_', not starting "
                        "with a digit)\n");

    const ProcessResult missingVar = RunProcess(KESTRUNE_CLI_PATH, {"validate", good});
    EXPECT_EQ(missingVar.nExitCode, 2);
    EXPECT_NE(missingVar.strStderr.find(good + ":2:17: http.url: undefined variable 'VMS'"), std::string::npos)
        << missingVar.strStderr;
}

} // namespace
