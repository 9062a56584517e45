// The bells survive a restart of the service; an unreadable state file is kept aside under the
// settings file's names and the service starts empty.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "service/bell_registry.h"
#include "service/service_fixture.h"

namespace {

TEST_F(ServiceTest, BellsSurviveARestart)
{
    const std::string itg = CreateBell(R"({"kind":"itg","host":"127.0.0.1","port":9,"camera":4})");
    const std::string newsol = CreateBell(R"({"kind":"newsol","port":0})");
    const std::string idle = CreateBell(R"({"kind":"audioclips","port":0,"running":false})");
    const std::string gone = CreateBell(R"({"kind":"hitek","host":"127.0.0.1","port":9,"camera":"010101"})");
    ASSERT_EQ(Delete("/api/v1/bells/" + gone).nStatus, 204);

    StopService();
    StartService();
    const nlohmann::json list = Get("/api/v1/bells").body;
    ASSERT_EQ(list.size(), 3U);
    EXPECT_EQ(list[0]["id"], itg);
    EXPECT_EQ(list[0]["camera"], 4);
    EXPECT_EQ(list[1]["id"], newsol);
    EXPECT_TRUE(list[1]["running"].get<bool>());
    EXPECT_NE(list[1]["listen_ports"][0], 0);
    EXPECT_EQ(list[2]["id"], idle);
    EXPECT_FALSE(list[2]["running"].get<bool>());
    // An id is never handed out twice, not even one of a deleted bell.
    EXPECT_EQ(CreateBell(R"({"kind":"newsol","port":0})"), "b5");

    // The password is kept only where the settings store keeps it: a file for the owner alone.
    struct stat info {};
    ASSERT_EQ(::stat(m_hTempDir.File("state/bells.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0U);
}

struct DamageCase {
    const char* pName;
    std::string strText;
};

class ServiceStateDamage : public ServiceTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    void SetUp() override {} // each case writes its file first
};

TEST_P(ServiceStateDamage, KeptAsideAndStartsEmpty)
{
    ASSERT_EQ(::mkdir(m_hTempDir.File("state").c_str(), 0700), 0);
    // A copy from an earlier failure already holds the first name: the next one is used.
    ASSERT_TRUE(WriteTestFile(m_hTempDir.File("state/bells.json.bad"), "older"));
    ASSERT_TRUE(WriteTestFile(m_hTempDir.File("state/bells.json"), GetParam().strText));
    StartService();
    EXPECT_TRUE(Get("/api/v1/bells").body.empty());
    std::string kept;
    ASSERT_TRUE(ReadTestFile(m_hTempDir.File("state/bells.json.bad.1"), kept));
    EXPECT_EQ(kept, GetParam().strText);
    bool logged = false;
    for (const std::string& line : *m_pLines)
        logged = logged || (line.find("could not be read") != std::string::npos &&
                            line.find("bells.json.bad.1") != std::string::npos);
    EXPECT_TRUE(logged);
    // The service goes on: a new bell is kept in a new file.
    CreateBell(R"({"kind":"newsol","port":0})");
    std::string text;
    ASSERT_TRUE(ReadTestFile(m_hTempDir.File("state/bells.json"), text));
    EXPECT_NE(text.find("newsol"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ServiceStateDamage,
    ::testing::Values(DamageCase{"cut_short", R"({"format":1,"next_id":3,"bells":[{"id":"b1","ke)"},
                      DamageCase{"not_json", "\x01\x02garbage"},
                      DamageCase{"other_format", R"({"format":7,"next_id":1,"bells":[]})"},
                      DamageCase{"damaged_bell", R"({"format":1,"next_id":2,"bells":[{"id":"b1","keys":{"kind":"idm"}}]})"}),
    [](const ::testing::TestParamInfo<DamageCase>& caseInfo) { return std::string(caseInfo.param.pName); });

} // namespace
