// The load engine: pacing against a fake clock, figures from known exchanges, a stop, and a real
// loopback run from several source addresses.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "load/load_runner.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// A clock that moves only when a sleeper or an exchange moves it. Sleeping jumps to the deadline.
class CFakeLoadClock : public CLoadClock {
public:
    TimePoint Now() override
    {
        std::lock_guard<std::mutex> guard(m_mtxNow);
        return m_tpNow;
    }
    // Never moves time backwards: a deadline already passed leaves the clock alone, which is how a
    // late start shows up as lateness. A stop that is already set also leaves the time unchanged.
    // Comparing and writing under one lock keeps a concurrent Advance from being overwritten by an
    // older deadline.
    void SleepUntil(TimePoint deadline, const std::atomic<bool>& stop) override
    {
        std::lock_guard<std::mutex> guard(m_mtxNow);
        if (!stop.load() && deadline > m_tpNow)
            m_tpNow = deadline;
    }
    void Advance(nanoseconds step)
    {
        std::lock_guard<std::mutex> guard(m_mtxNow);
        m_tpNow += step;
    }
    // The clock begins at a default TimePoint, so the difference is the fake time elapsed since
    // the test began.
    nanoseconds SinceOrigin()
    {
        std::lock_guard<std::mutex> guard(m_mtxNow);
        return m_tpNow - TimePoint();
    }

private:
    std::mutex m_mtxNow;
    TimePoint m_tpNow{};
};

// An exchange that takes a given time on the fake clock and records when it started.
struct FakeExchange {
    // Not owned; the clock must live as long as the function that Fn returns.
    CFakeLoadClock* pClock;
    std::vector<nanoseconds> vecDurations; // by start number, the last one repeats
    std::vector<nanoseconds> vecStarts;
    std::vector<std::string> vecCameras;

    // The returned function captures this, so the FakeExchange must outlive the runner's use of
    // it. The vectors are filled without a lock, which fits runs with one exchange at a time only.
    CLoadRunner::ExchangeFn Fn()
    {
        return [this](const AlarmRequest& request, CLogList*) {
            // The size before the push is the start number. With durations {10ms, 250ms, 10ms},
            // starts 3 and 4 both use entry 2. The list must not be empty, or at() throws.
            const size_t n = vecStarts.size();
            // Recorded before the clock advances, so it is the start of the exchange and not its
            // end.
            vecStarts.push_back(pClock->SinceOrigin());
            vecCameras.push_back(request.strCamera);
            const nanoseconds took = vecDurations.at(std::min(n, vecDurations.size() - 1));
            pClock->Advance(took);
            AlarmResult result;
            result.bOk = true;
            result.eFailure = EAlarmFailure::None;
            result.durExchange = took;
            return result;
        };
    }
};

// The number of expected starts also serves as the expected started and succeeded counts. The
// elapsed time runs to the end of the last exchange, not to its start.
struct PacingCase {
    const char* pName;
    LoadPlan plan;
    std::vector<nanoseconds> vecDurations;
    std::vector<nanoseconds> vecExpectedStarts;
    uint64_t nLateStarts;
    nanoseconds durLatenessMax;
    nanoseconds durElapsed;
};

// A rate of 0 means no rate, so the interval alone spaces the alarms. A count of 0 leaves it to
// the duration to end the run.
LoadPlan Plan(uint64_t count, uint64_t rate, nanoseconds per, nanoseconds interval,
              nanoseconds duration = 0ns)
{
    LoadPlan plan;
    plan.nCount = count;
    plan.nRateCount = rate;
    plan.durRatePer = per;
    plan.durInterval = interval;
    plan.durRun = duration;
    return plan;
}

TEST(LoadRunnerPacing, StartsFollowTheSchedule)
{
    // Under a rate, lateness is measured against the schedule, not the previous start. The slow
    // VMS has alarms due at 0, 100, 200 and 300 ms but started at 0, 250, 500 and 750, so they are
    // 150, 300 and 450 ms late. After one slow answer, starts due at 200 and 300 ms happen at 350
    // and 360, and the one due at 400 is on time again. A duration excludes its own end: 4/s for 1
    // s makes no start at 1000 ms. An exchange begun at 900 ms still finishes, hence 1200 ms
    // elapsed.
    const PacingCase cases[] = {
        {"rate 10/s, quick VMS", Plan(5, 10, 1s, 0ns), {10ms},
         {0ms, 100ms, 200ms, 300ms, 400ms}, 0, 0ns, 410ms},
        {"rate 10/s, slow VMS: open loop, late starts", Plan(4, 10, 1s, 0ns), {250ms},
         {0ms, 250ms, 500ms, 750ms}, 3, 450ms, 1000ms},
        {"rate 10/s, one slow answer, then catching up", Plan(5, 10, 1s, 0ns),
         {10ms, 250ms, 10ms},
         {0ms, 100ms, 350ms, 360ms, 400ms}, 2, 150ms, 410ms},
        {"rate 2/m", Plan(3, 2, 60s, 0ns), {1s}, {0s, 30s, 60s}, 0, 0ns, 61s},
        {"interval 200ms after each end", Plan(3, 0, 1s, 200ms), {50ms},
         {0ms, 250ms, 500ms}, 0, 0ns, 550ms},
        {"as fast as possible", Plan(3, 0, 1s, 0ns), {5ms}, {0ms, 5ms, 10ms}, 0, 0ns, 15ms},
        {"rate 4/s for 1 s", Plan(0, 4, 1s, 0ns, 1s), {1ms},
         {0ms, 250ms, 500ms, 750ms}, 0, 0ns, 751ms},
        {"as fast as possible for 1 s", Plan(0, 0, 1s, 0ns, 1s), {300ms},
         {0ms, 300ms, 600ms, 900ms}, 0, 0ns, 1200ms},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.pName);
        // A new clock for each row puts its first start at 0 ms.
        CFakeLoadClock clock;
        FakeExchange exchange{&clock, c.vecDurations, {}, {}};
        CLoadRunner runner(c.plan, AlarmRequest(), CameraRange(), AddressRange(), nullptr, &clock,
                           exchange.Fn());
        const LoadFigures figures = runner.Run();
        EXPECT_EQ(exchange.vecStarts, c.vecExpectedStarts);
        EXPECT_EQ(figures.nStarted, c.vecExpectedStarts.size());
        EXPECT_EQ(figures.nSucceeded, c.vecExpectedStarts.size());
        EXPECT_EQ(figures.nLateStarts, c.nLateStarts);
        EXPECT_EQ(figures.durLatenessMax, c.durLatenessMax);
        EXPECT_EQ(figures.durElapsed, c.durElapsed);
        EXPECT_EQ(figures.bRate, c.plan.nRateCount > 0);
        EXPECT_FALSE(figures.bStopped);
        // Starts divided by elapsed seconds. The first row gives 5 / 0.41 s, about 12.2 per
        // second, above the planned 10 because no period is waited out after the last alarm.
        EXPECT_NEAR(figures.nAchievedRate,
                    static_cast<double>(c.vecExpectedStarts.size()) * 1e9 / static_cast<double>(c.durElapsed.count()),
                    1e-6);
    }
}

TEST(LoadRunnerFigures, FromKnownExchanges)
{
    // 100 alarms: 1..97 ms answers within 4 s exchanges succeed, then a refusal, a time-out and
    // a descriptor shortage.
    std::atomic<int> next{0};
    auto exchange = [&next](const AlarmRequest&, CLogList*) {
        const int n = ++next;
        AlarmResult result;
        // Failures carry latencies too, 98 to 100 ms, so a maximum of 97 ms proves that they are
        // left out. The clock does not move here; the percentiles come from these result fields.
        result.durLatency = std::chrono::milliseconds(n);
        result.durExchange = std::chrono::milliseconds(4000 + n);
        if (n <= 97) {
            result.bOk = true;
            result.eFailure = EAlarmFailure::None;
        } else if (n == 98) {
            result.eFailure = EAlarmFailure::ConnectRefused;
        } else if (n == 99) {
            result.eFailure = EAlarmFailure::Timeout;
        } else {
            result.eFailure = EAlarmFailure::ConnectFailed;
            // The detail becomes part of the reason, in brackets, so the same failure kind with
            // another detail would be counted apart.
            result.strFailureDetail = "Too many open files";
        }
        return result;
    };
    CFakeLoadClock clock;
    CLoadRunner runner(Plan(100, 0, 1s, 0ns), AlarmRequest(), CameraRange(), AddressRange(),
                       nullptr, &clock, exchange);
    const LoadFigures figures = runner.Run();
    EXPECT_EQ(figures.nPlanned, 100u);
    EXPECT_EQ(figures.nStarted, 100u);
    EXPECT_EQ(figures.nFinished, 100u);
    EXPECT_EQ(figures.nSucceeded, 97u);
    EXPECT_EQ(figures.nFailed, 3u);
    EXPECT_NEAR(figures.SuccessRate(), 0.97, 1e-9);
    // Latencies of the successes only: ranks 49, 88 and 97 of 1..97 ms, within 1 %.
    EXPECT_NEAR(static_cast<double>(figures.durLatencyP50.count()), 49e6, 49e6 * 0.01);
    // The ranks are fractions of 97 rounded up: 48.5 to 49, 87.3 to 88 and 96.03 to 97.
    EXPECT_NEAR(static_cast<double>(figures.durLatencyP90.count()), 88e6, 88e6 * 0.01);
    EXPECT_NEAR(static_cast<double>(figures.durLatencyP99.count()), 97e6, 97e6 * 0.01);
    // The maximum must be exact, while the percentiles may be off by 1 %.
    EXPECT_EQ(figures.durLatencyMax, 97ms);
    // The exchange times apart, for an IDM request (a kind that waits for answers).
    EXPECT_TRUE(figures.bAnswerLatency);
    EXPECT_NEAR(static_cast<double>(figures.durExchangeP50.count()), 4049e6, 4049e6 * 0.01);
    EXPECT_EQ(figures.durExchangeMax, 4097ms);
    // Gathered in a map so that the order of the reported reasons does not matter.
    std::map<std::string, uint64_t> failures;
    for (const FailureCount& failure : figures.vecFailures)
        failures[failure.strReason] = failure.nCount;
    const std::map<std::string, uint64_t> expected = {
        {"connect refused", 1}, {"time-out", 1}, {"connect failed (Too many open files)", 1}};
    EXPECT_EQ(failures, expected);
    const std::string text = FormatLoadFigures(figures);
    EXPECT_NE(text.find("100 started, 97 succeeded, 3 failed"), std::string::npos) << text;
    EXPECT_NE(text.find("connect refused: 1"), std::string::npos) << text;
    // The line break ties the match to the start of a line. Only the first digits are compared,
    // since 1 % around 49 ms allows 48.51 to 49.49, and around 4049 ms about 4009 to 4089.
    EXPECT_NE(text.find("\nlatency: p50 4"), std::string::npos) << text;
    EXPECT_NE(text.find("\nexchange: p50 40"), std::string::npos) << text;
    EXPECT_EQ(text.find("late starts"), std::string::npos) << text; // no rate, no such line
}

TEST(LoadRunnerFigures, CamerasGoRoundTheRange)
{
    CFakeLoadClock clock;
    FakeExchange exchange{&clock, {1ms}, {}, {}};
    CameraRange cameras;
    std::string error;
    ASSERT_TRUE(ParseCameraRange("010149-010150", cameras, error));
    CLoadRunner runner(Plan(3, 0, 1s, 0ns), AlarmRequest(), cameras, AddressRange(), nullptr,
                       &clock, exchange.Fn());
    runner.Run();
    // The third alarm wraps to the first camera, and the leading zero is kept.
    EXPECT_EQ(exchange.vecCameras, (std::vector<std::string>{"010149", "010150", "010149"}));
}

TEST(LoadRunnerStop, StopsStartingAndKeepsTheFiguresSoFar)
{
    CFakeLoadClock clock;
    // The exchange must exist before the runner that takes it, so it reaches the runner through
    // this pointer, which is set before Run.
    CLoadRunner* pRunner = nullptr;
    int calls = 0;
    auto exchange = [&](const AlarmRequest&, CLogList*) {
        if (++calls == 3)
            pRunner->RequestStop(); // as a signal would, while the third alarm runs
        clock.Advance(10ms);
        AlarmResult result;
        result.bOk = true;
        result.eFailure = EAlarmFailure::None;
        result.durExchange = 10ms;
        return result;
    };
    CLoadRunner runner(Plan(100, 10, 1s, 0ns), AlarmRequest(), CameraRange(), AddressRange(),
                       nullptr, &clock, exchange);
    pRunner = &runner;
    const LoadFigures figures = runner.Run();
    // With a rate of 10/s the fourth alarm would be due at 300 ms; the stop prevents that start
    // but does not cut off the third exchange.
    EXPECT_EQ(figures.nStarted, 3u);
    EXPECT_EQ(figures.nSucceeded, 3u); // the running one finished
    EXPECT_TRUE(figures.bStopped);
    EXPECT_NE(FormatLoadFigures(figures).find("(stopped)"), std::string::npos);
}

TEST(LoadRunnerStop, AnExternalFlagStopsASleepingRun)
{
    // Real clock: a rate of 1/m would sleep a minute before the second start.
    std::atomic<bool> stop{false};
    int calls = 0;
    auto exchange = [&](const AlarmRequest&, CLogList*) {
        ++calls;
        // Set during the first exchange, so the stop is already pending when the runner would
        // begin to wait for the second start.
        stop.store(true);
        AlarmResult result;
        result.bOk = true;
        result.eFailure = EAlarmFailure::None;
        return result;
    };
    CLoadRunner runner(Plan(5, 1, 60s, 0ns), AlarmRequest(), CameraRange(), AddressRange(),
                       nullptr, nullptr, exchange);
    const auto start = std::chrono::steady_clock::now();
    const LoadFigures figures = runner.Run([&stop] { return stop.load(); });
    // Far below the 60 s to the second start, so waiting out even one period fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(figures.nStarted, 1u);
    EXPECT_TRUE(figures.bStopped);
}

TEST(LoadRunnerLoopback, EachBellFromItsOwnSourceAddress)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    AlarmRequest request;
    request.eKind = EAlarmKind::Itg;
    request.strHost = "127.0.0.1";
    request.nPort = vms.Port();
    CameraRange cameras;
    AddressRange sources;
    std::string error;
    ASSERT_TRUE(ParseCameraRange("1-3", cameras, error));
    ASSERT_TRUE(ParseAddressRange("127.0.0.2-127.0.0.4", sources, error));
    LoadPlan plan;
    plan.nCount = 6;
    plan.nConcurrency = 3;
    CRecordingLog log;
    CLoadRunner runner(plan, request, cameras, sources, &log);
    const LoadFigures figures = runner.Run();
    EXPECT_EQ(figures.nSucceeded, 6u);
    EXPECT_EQ(figures.nFailed, 0u);
    EXPECT_EQ(log.Count(), 6u); // one "SENT: n" line per alarm
    // The client can finish before the server has noted the close, so the connections are read
    // only after all six have closed.
    ASSERT_TRUE(vms.WaitForClosed(6));
    // Three alarms may run at once and arrive in any order, so the pairs are counted instead of
    // compared in sequence.
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const FakeVmsConnection& connection : vms.Connections())
        ++seen[{connection.strPeer, connection.Received()}];
    const std::map<std::pair<std::string, std::string>, int> expected = {
        {{"127.0.0.2", "1"}, 2}, {{"127.0.0.3", "2"}, 2}, {{"127.0.0.4", "3"}, 2}};
    EXPECT_EQ(seen, expected);
}

TEST(LoadRunnerLoopback, ARefusingVmsCountsFailuresAndEnds)
{
    AlarmRequest request;
    request.eKind = EAlarmKind::Idm;
    request.strHost = "127.0.0.1";
    request.nPort = 65535; // never connectable
    LoadPlan plan;
    plan.nCount = 20;
    plan.nConcurrency = 4;
    CLoadRunner runner(plan, request, CameraRange(), AddressRange(), nullptr);
    const LoadFigures figures = runner.Run();
    EXPECT_EQ(figures.nStarted, 20u);
    EXPECT_EQ(figures.nFailed, 20u);
    // All twenty failures share one reason and collapse into a single entry. The size is asserted
    // first because the next line indexes it.
    ASSERT_EQ(figures.vecFailures.size(), 1u);
    EXPECT_EQ(figures.vecFailures[0].strReason, "connect failed (Invalid argument)");
    EXPECT_EQ(figures.durLatencyP99.count(), 0);
    // No success, no latency: the figures say so instead of showing a fast-looking 0 ms.
    const std::string text = FormatLoadFigures(figures);
    EXPECT_NE(text.find("\nlatency: p50 -, p90 -, p99 -, max -"), std::string::npos) << text;
    EXPECT_NE(text.find("\nexchange: p50 -, p90 -, p99 -, max -"), std::string::npos) << text;
    EXPECT_NE(FormatLoadProgress(figures).find("p99 -"), std::string::npos);
}

} // namespace
