// CBrannicBase: the log line path, the start/stop controls of a server kind, and the listening
// socket released by the destructor; the time stamp of log lines.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "emulators/emulator_base.h"
#include "emulators/log_target.h"
#include "net/socket_util.h"
#include "net/tcp_listener.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

namespace {

// A server kind in miniature: logs once per step from its own thread.
class CStepLogger : public CBrannicBase {
public:
    using CBrannicBase::CBrannicBase;
    ~CStepLogger() override { StopThread(); }

    void AdoptSocket(int hSocket) { m_hSocket = hSocket; }
    int Steps() const { return m_nSteps.load(); }

protected:
    bool OnThreadRun() override
    {
        if (m_nSteps.fetch_add(1) == 0)
            Log("first step");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

private:
    std::atomic<int> m_nSteps{0};
};

// Sets TZ for one test and puts the old value back.
class CTimeZone {
public:
    explicit CTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_bHadOld = old != nullptr;
        if (m_bHadOld)
            m_strOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CTimeZone()
    {
        if (m_bHadOld)
            ::setenv("TZ", m_strOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_bHadOld = false;
    std::string m_strOld;
};

TEST(GetTimeStamp, LocalTimeAsHoursMinutesSeconds)
{
    CTimeZone zone("UTC0");
    struct Case {
        std::time_t nWhen;
        const char* pExpected;
    };
    const Case cases[] = {{0, "00:00:00"}, {86400 + 3661, "01:01:01"}, {86399, "23:59:59"},
                          {1700000000, "22:13:20"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pExpected);
        EXPECT_EQ(GetTimeStamp(c.nWhen), c.pExpected);
    }
    CTimeZone seoul("KST-9");
    EXPECT_EQ(GetTimeStamp(0), "09:00:00");
}

TEST(CBrannicBase, LogStampsTheMessageOrDropsItWithoutAList)
{
    CRecordingLog log;
    CStepLogger withList(&log);
    const std::string before = GetTimeStamp();
    withList.Log("Connecting to [\xB0\xA1:1] failed..");
    const std::string after = GetTimeStamp();
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The stamp is the time of the call: equal to one read just before or just after.
    const std::string stamp = lines[0].substr(0, 8);
    EXPECT_TRUE(stamp == before || stamp == after) << lines[0];
    EXPECT_EQ(lines[0].substr(8), " Connecting to [\xB0\xA1:1] failed..");

    CStepLogger withoutList;
    withoutList.Log("dropped"); // nothing to deliver to, nothing happens
    EXPECT_EQ(log.Count(), 1u);
}

TEST(CBrannicBase, ServerKindStartsStopsAndLogsFromItsThread)
{
    CRecordingLog log;
    CStepLogger emulator(&log);
    EXPECT_TRUE(emulator.Stop()); // idle: nothing to stop
    EXPECT_TRUE(emulator.Start());
    ASSERT_TRUE(WaitUntil([&] { return emulator.Steps() > 0 && log.Count() == 1; }));
    EXPECT_TRUE(emulator.IsRunning());
    EXPECT_TRUE(emulator.Stop());
    EXPECT_TRUE(emulator.WaitForEnd(2));
    EXPECT_FALSE(emulator.IsRunning());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"first step"});
}

TEST(CBrannicBase, DestructorClosesTheListeningSocket)
{
    int hListen = TcpListen(0, false);
    ASSERT_NE(hListen, -1);
    const uint16_t port = LocalPortOf(hListen);
    {
        CStepLogger emulator;
        emulator.AdoptSocket(hListen);
        EXPECT_TRUE(emulator.Start());
    }
    errno = 0;
    EXPECT_EQ(::fcntl(hListen, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // The port is free for the next server at once.
    CSocketHandle again(TcpListen(port, false));
    EXPECT_TRUE(again.IsValid());
}

} // namespace
