// kestrune-cli serve as a program: it refuses to start unsafely, and a stop signal runs every
// bell's stop sequence and exits 0.

#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>
#include <sys/stat.h>

#include "support/cli_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// The port the service prints in its first line.
uint16_t PrintedPort(const std::string& out)
{
    std::smatch match;
    // The single capture group holds the digits between the last colon and the slash, so a line
    // ending in ":40123/" yields 40123. Without a match the result is 0, which the caller's
    // ASSERT_NE turns into a failure.
    if (!std::regex_search(out, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/)")))
        return 0;
    return static_cast<uint16_t>(std::stoi(match[1]));
}

// The parameter is the signal number to send, so one test body covers both stop signals.
class ServeProcess : public ::testing::TestWithParam<int> {};

TEST_P(ServeProcess, StopSignalStopsEveryBellAndExitsZero)
{
    CTempDir dir;
    CCliProcess serve;
    // Port 0 lets the system choose a free port, so parallel runs don't collide; the real number
    // has to be read back from the output.
    ASSERT_TRUE(serve.Start({"serve", "--listen", "127.0.0.1:0", "--state", dir.File("state")}));
    ASSERT_TRUE(serve.WaitForOut("listening on")) << serve.Err();
    const uint16_t port = PrintedPort(serve.Out());
    ASSERT_NE(port, 0) << serve.Out();
    httplib::Client client("127.0.0.1", port);
    // The timeout is given in seconds and microseconds: 10000 / 1000 gives 10 s.
    client.set_read_timeout(kCliWaitMs / 1000, 0);
    const auto created = client.Post("/api/v1/bells", R"({"kind":"newsol","port":0})", "application/json");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    // The signal must not go out before the bell reports that it listens, or there might be no
    // running bell whose stop lines could be checked.
    ASSERT_TRUE(serve.WaitForOut("NEWSOL Server Listen("));
    EXPECT_EQ(client.Get("/healthz")->status, 200);

    serve.Signal(GetParam());
    EXPECT_EQ(serve.Wait(), 0);
    // Read after Wait, which joins the reader thread once the child has ended, so the last lines
    // printed during the stop are included.
    const std::string out = serve.Out();
    EXPECT_NE(out.find("NEWSOL stopping all workers..."), std::string::npos) << out;
    EXPECT_NE(out.find("NEWSOL server stopped!"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Signals, ServeProcess, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& caseInfo) {
                             return std::string(caseInfo.param == SIGINT ? "sigint" : "sigterm");
                         });

TEST(ServeRefusal, TokenFileOthersMayRead)
{
    CTempDir dir;
    const std::string token = dir.File("token");
    ASSERT_TRUE(WriteTestFile(token, "abc\n"));
    // Mode 0644 adds read permission for group and others, the condition under test.
    ASSERT_EQ(::chmod(token.c_str(), 0644), 0);
    const ProcessResult result = RunProcess(KESTRUNE_CLI_PATH, {"serve", "--listen", "127.0.0.1:0", "--state",
                                                                 dir.File("state"), "--token-file", token});
    // Exit code 1 stands for a refused start here, while the malformed --listen below expects 2.
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_NE(result.strStderr.find(token), std::string::npos) << result.strStderr;
}

TEST(ServeRefusal, OtherAddressWithoutToken)
{
    CTempDir dir;
    const ProcessResult result =
        RunProcess(KESTRUNE_CLI_PATH, {"serve", "--listen", "0.0.0.0:0", "--state", dir.File("state")});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_NE(result.strStderr.find("needs --token-file"), std::string::npos) << result.strStderr;
}

TEST(ServeRefusal, ListenWithoutPort)
{
    const ProcessResult result = RunProcess(KESTRUNE_CLI_PATH, {"serve", "--listen", "127.0.0.1"});
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_NE(result.strStderr.find("--listen takes ADDRESS:PORT"), std::string::npos) << result.strStderr;
}

} // namespace
