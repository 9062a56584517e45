// Who may use the API: the token file's rules, the bearer check, the loopback default.

#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "service/access_token.h"
#include "service/service_fixture.h"

namespace {

// One row of the bearer check: the Authorization value as a client would send it, and whether it
// must match the token s3cret.
struct BearerCase {
    const char* pName;
    // A std::string rather than a C string, because the nul_inside row needs a NUL byte kept.
    // "Bearer s3cret" is 13 characters, and the length 14 takes in the NUL after it, so a
    // comparison that stopped at the NUL would wrongly match.
    std::string strHeader;
    bool bMatches;
};

class BearerCheck : public ::testing::TestWithParam<BearerCase> {};

TEST_P(BearerCheck, MatchesOnlyTheExactHeader)
{
    // The received header comes first and the expected token second. The rows s3cre and s3crett
    // are one character short and one too long, so a comparison of only the shared beginning would
    // fail one of them.
    EXPECT_EQ(BearerMatches(GetParam().strHeader, "s3cret"), GetParam().bMatches);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, BearerCheck,
    ::testing::Values(BearerCase{"exact", "Bearer s3cret", true}, BearerCase{"empty", "", false},
                      BearerCase{"prefix_of_token", "Bearer s3cre", false},
                      BearerCase{"token_and_more", "Bearer s3crett", false},
                      BearerCase{"other_scheme", "Basic s3cret", false},
                      BearerCase{"token_alone", "s3cret", false},
                      BearerCase{"nul_inside", std::string("Bearer s3cret\0", 14), false}),
    [](const ::testing::TestParamInfo<BearerCase>& caseInfo) { return std::string(caseInfo.param.pName); });

TEST(TokenFile, FirstLineWithoutItsLineEnd)
{
    CTempDir dir;
    const std::string path = dir.File("token");
    ASSERT_TRUE(WriteTestFile(path, "abc123\r\nsecond line\n"));
    // Set by hand because the mode of a new file depends on the umask, and a file open to group or
    // others is refused before its content counts.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    std::string token;
    std::string problem;
    ASSERT_TRUE(ReadTokenFile(path, token, problem)) << problem;
    // Both the carriage return and the line feed are gone, and nothing of the second line is
    // taken.
    EXPECT_EQ(token, "abc123");
}

TEST(TokenFile, RefusesWhatOthersMayReadOrWhatHoldsNothing)
{
    CTempDir dir;
    const std::string path = dir.File("token");
    std::string token;
    std::string problem;
    // Group read, others read and group write in turn: 0620 shows that write permission alone is
    // enough for a refusal.
    for (mode_t mode : {0640, 0604, 0620}) {
        ASSERT_TRUE(WriteTestFile(path, "abc\n"));
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_FALSE(ReadTokenFile(path, token, problem)) << mode;
        EXPECT_NE(problem.find(path), std::string::npos) << problem;
        EXPECT_NE(problem.find("group or others"), std::string::npos) << problem;
    }
    ASSERT_TRUE(WriteTestFile(path, "\nabc\n"));
    // The loop left the file at 0620. Without this the refusal would be about the mode, not about
    // the empty first line.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The token on the second line is not searched for: only the first line counts.
    EXPECT_FALSE(ReadTokenFile(path, token, problem));
    EXPECT_NE(problem.find("no token"), std::string::npos) << problem;
    EXPECT_FALSE(ReadTokenFile(dir.File("missing"), token, problem));
    EXPECT_NE(problem.find(dir.File("missing")), std::string::npos) << problem;
}

TEST(ServiceAccess, LoopbackAddresses)
{
    EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackAddress("127.1.2.3"));
    EXPECT_TRUE(IsLoopbackAddress("localhost"));
    EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(IsLoopbackAddress("10.0.0.1"));
    EXPECT_FALSE(IsLoopbackAddress("128.0.0.1"));
    // Starting with 127 is not enough: the address needs all four parts.
    EXPECT_FALSE(IsLoopbackAddress("127.0.0"));
}

TEST(ServiceAccess, OtherAddressNeedsAToken)
{
    ServiceOptions options;
    options.strAddress = "0.0.0.0";
    // Port 0 lets the system choose, so a busy port can't be the cause of the refusal. The address
    // without a token has to be.
    options.nPort = 0;
    CServiceApi service(options, nullptr);
    std::string problem;
    EXPECT_FALSE(service.Start(problem));
    EXPECT_NE(problem.find("--token-file"), std::string::npos) << problem;
}

// A service stopped as soon as it started (a signal right at start-up) ends: the stop must not
// come before the listening loop it ends and leave the join waiting for ever.
TEST(ServiceAccess, StopRightAfterStartEnds)
{
    CTempDir dir;
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    // The cycles run on their own thread so that this one can put a time limit on a Stop that
    // might hang.
    std::thread cycles([&] {
        // Whether the stop overtakes the listening loop depends on thread timing, so one cycle
        // proves little and the start and stop are repeated.
        for (int cycle = 0; cycle < 50; ++cycle) {
            ServiceOptions options;
            options.nPort = 0;
            options.strStateFolder = dir.File("state");
            CServiceApi service(options, nullptr);
            std::string problem;
            if (!service.Start(problem))
                break;
            service.Stop();
        }
        done.set_value();
    });
    if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a stop right after the start never ended";
        // A stuck thread can't be joined, and destroying a joinable std::thread ends the program
        // through std::terminate. Leaving at once avoids both.
        std::_Exit(1);
    }
    cycles.join();
}

class ServiceWithToken : public ServiceTest {
protected:
    void SetUp() override { StartService("tok-42"); }
};

TEST_F(ServiceWithToken, EveryRouteButHealthNeedsIt)
{
    EXPECT_EQ(Get("/healthz").nStatus, 200);
    for (const std::string& token : {std::string(), std::string("tok-4"), std::string("TOK-42"), std::string("tok-420")}) {
        const ApiReply reply = Get("/api/v1/bells", token);
        EXPECT_EQ(reply.nStatus, 401) << token;
        EXPECT_EQ(reply.strType, "application/problem+json");
        EXPECT_EQ(Post("/api/v1/bells", R"({"kind":"newsol","port":0})", token).nStatus, 401);
        // An unknown route answers 401 and not 404, so the token is checked before the route is
        // looked up.
        EXPECT_EQ(Get("/no/such/route", token).nStatus, 401);
    }
    // With a token the same path gives the list of bells, a JSON array. An object here means that
    // the refusal came instead.
    EXPECT_TRUE(Get("/api/v1/bells").body.is_object()); // the problem document
    EXPECT_EQ(Get("/api/v1/bells", "tok-42").nStatus, 200);
    EXPECT_EQ(Post("/api/v1/bells", R"({"kind":"newsol","port":0})", "tok-42").nStatus, 201);
}

} // namespace
