// kestrune-cli run --html: the page written for a real run, opened by a real browser (headless
// Chromium, no network at all), shows the counts and the failed step's message.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// Runs a two-step scenario through the built program with --html and checks the written page
// twice: first as plain text, then as the DOM that headless Chromium builds from it. One step
// reaches a loopback VMS and the other a closed port, so both counts are one and the failure has a
// known message. A second test passes --html paths that clash with an input, a folder or another
// report, and checks that the run is refused and the inputs keep their bytes.
constexpr char kChromium[] = "/usr/bin/chromium";
// A browser's cold start on a loaded two-core machine; the page itself takes milliseconds.
constexpr int kBrowserWaitMs = 120000;

std::string FullAnswer(const std::string& text)
{
    // Pads with NUL bytes to 128, so "CALL OK" gets 121 of them. The text must not be longer than
    // 128 bytes, because the unsigned subtraction would wrap to a huge count.
    return text + std::string(128 - text.size(), '\0');
}

TEST(CliRunHtml, ABrowserWithoutNetworkShowsTheCountsAndTheFailedStep)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{FullAnswer("CALL OK"), FullAnswer("STOP OK")}, false}));
    CClosedPort closed;
    CTempDir dir;
    const std::string scenario = dir.File("lobby.yaml");
    ASSERT_TRUE(WriteTestFile(scenario, "name: lobby\ndefaults: { host: 127.0.0.1 }\nsteps:\n"
                                        "  - { name: bell answered, send: idm, camera: 1, port: " +
                                            std::to_string(vms.Port()) + " }\n"
                                        "  - { name: bell refused, send: idm, camera: 2, port: " +
                                            std::to_string(closed.Port()) + " }\n"));
    const std::string page = dir.File("report.html");
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", scenario, "--html", page});
    // One failed step makes the exit status 1. The test stops here otherwise, since a status of 2
    // would mean that the scenario was refused and no step ran.
    ASSERT_EQ(run.nExitCode, 1) << run.strStderr;
    std::string html;
    ASSERT_TRUE(ReadTestFile(page, html));
    // Checked on the raw file before the browser is looked for, so a machine without Chromium
    // still tests the count in the page.
    EXPECT_NE(html.find("id=\"failed\">1 failed</span>"), std::string::npos) << html;

    if (::access(kChromium, X_OK) != 0)
        GTEST_SKIP() << kChromium << " is not installed";
    // The resolver rule makes host name lookups fail and the proxy is off, so a page that needed a
    // remote script or style would not get it. The profile goes in the temporary folder, which
    // keeps the run away from a user's own browser profile. --dump-dom prints the document as it
    // stands after loading, which is what the checks below search.
    const ProcessResult browser = RunProcess(
        kChromium, {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
                    "--host-resolver-rules=MAP * ~NOTFOUND", "--user-data-dir=" + dir.File("profile"),
                    "--dump-dom", "file://" + page},
        kBrowserWaitMs);
    ASSERT_EQ(browser.nExitCode, 0) << browser.strStderr;
    const std::string& dom = browser.strStdout;
    EXPECT_NE(dom.find("<span class=\"count passed\" id=\"passed\">1 passed</span>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<span class=\"count failed\" id=\"failed\">1 failed</span>"), std::string::npos);
    EXPECT_NE(dom.find("<span class=\"name\">bell refused</span>"), std::string::npos);
    // The closing tag is left out of the pattern because the page may put more text after the
    // reason.
    EXPECT_NE(dom.find("<dt>expected</dt><dd>the exchange to succeed</dd><dt>seen</dt><dd>failed (connect refused)"),
              std::string::npos) << dom;
    EXPECT_NE(dom.find(scenario + ":5"), std::string::npos);
}

TEST(CliRunHtml, APagePathThatIsAnInputOrAFolderIsAUsageErrorBeforeAnythingRuns)
{
    CTempDir dir;
    const std::string scenario = dir.File("pause.yaml");
    const std::string text = "steps:\n  - wait: 0\n";
    ASSERT_TRUE(WriteTestFile(scenario, text));
    const std::string data = dir.File("rows.csv");
    ASSERT_TRUE(WriteTestFile(data, "NAME\nx\n"));
    // The first list is spelled out as a vector because the braced lists after it give the loop no
    // element type to deduce. The rows name the scenario, the --data file, a folder, and one path
    // shared by --json and --html.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", scenario, "--html", scenario},
          {"run", scenario, "--data", data, "--html", data},
          {"run", scenario, "--html", dir.Path()},
          {"run", scenario, "--json", dir.File("same"), "--html", dir.File("same")}}) {
        const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, args);
        EXPECT_EQ(run.nExitCode, 2) << args.back();
        // The message has to name --html, the option at fault in each row, also where --json has
        // the same path.
        EXPECT_NE(run.strStderr.find("--html"), std::string::npos) << run.strStderr;
        EXPECT_EQ(run.strStdout, "");
    }
    // Read back only after all four runs, so a write by any of them to the scenario or the data
    // file shows up here.
    std::string still;
    ASSERT_TRUE(ReadTestFile(scenario, still));
    EXPECT_EQ(still, text);
    ASSERT_TRUE(ReadTestFile(data, still));
    EXPECT_EQ(still, "NAME\nx\n");
}

} // namespace
