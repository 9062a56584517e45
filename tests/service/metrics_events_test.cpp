// The figures at /metrics (checked by promtool when it is installed) and the live event stream,
// whose slow readers lose events, counted and told, rather than grow the service.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

#include "service/event_hub.h"
#include "service/service_fixture.h"
#include "support/fake_vms.h"
#include "support/run_process.h"
#include "support/server_process.h"
#include "support/wait_until.h"

namespace {

constexpr const char* kPromtool = "/usr/bin/promtool";

std::string MetricsText(httplib::Client& client)
{
    const auto result = client.Get("/metrics");
    return result && result->status == 200 ? result->body : std::string();
}

TEST_F(ServiceTest, MetricsCountAlarmsAndClients)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    const std::string itg = CreateBell(R"({"kind":"itg","host":"127.0.0.1","port":)" + std::to_string(vms.Port()) +
                                       R"(,"camera":1})");
    const std::string newsol = CreateBell(R"({"kind":"newsol","port":0})");
    CreateBell(R"({"kind":"audioclips","port":0})");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Post("/api/v1/bells/" + itg + "/alarm", "").nStatus, 200);
    ASSERT_EQ(Post("/api/v1/bells/" + newsol + "/alarm", R"({"camera":1})").nStatus, 200); // no client

    const std::string text = MetricsText(*m_pClient);
    EXPECT_NE(text.find("kestrune_alarms_total{kind=\"itg\",result=\"ok\"} 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("kestrune_alarms_total{kind=\"newsol\",result=\"failed\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("kestrune_alarm_duration_seconds_count 4\n"), std::string::npos);
    EXPECT_NE(text.find("kestrune_alarm_duration_seconds_bucket{le=\"+Inf\"} 4\n"), std::string::npos);
    EXPECT_NE(text.find("kestrune_vms_clients{bell=\"" + newsol + "\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("kestrune_build_info{version=\""), std::string::npos);
    EXPECT_NE(text.find("# TYPE kestrune_faults_total counter"), std::string::npos);

    if (!IsExecutable(kPromtool))
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    CTempDir dir;
    ASSERT_TRUE(WriteTestFile(dir.File("metrics.txt"), text));
    const ProcessResult check =
        RunProcess("/bin/sh", {"-c", std::string(kPromtool) + " check metrics < " + dir.File("metrics.txt")});
    EXPECT_EQ(check.nExitCode, 0) << check.strStdout << check.strStderr;
}

TEST(EventHub, SlowReaderLosesEventsCountedAndToldOnce)
{
    CEventHub hub;
    auto pFast = hub.Subscribe();
    auto pSlow = hub.Subscribe();
    std::vector<ServiceEvent> events;
    uint64_t lost = 0;
    for (size_t i = 0; i < kMaxQueuedEvents; ++i)
        hub.Publish("log", std::to_string(i));
    ASSERT_TRUE(pFast->Next(0, events, lost));
    EXPECT_EQ(events.size(), kMaxQueuedEvents);
    EXPECT_EQ(lost, 0U);
    for (int i = 0; i < 10; ++i)
        hub.Publish("log", "more");
    ASSERT_TRUE(pSlow->Next(0, events, lost));
    EXPECT_EQ(events.size(), kMaxQueuedEvents); // the oldest kept, the newest lost
    EXPECT_EQ(events.front().strData, "0");
    EXPECT_EQ(lost, 10U);
    EXPECT_EQ(hub.LostCount(), 10U);
    ASSERT_TRUE(pSlow->Next(0, events, lost));
    EXPECT_EQ(lost, 0U);
    ASSERT_TRUE(pFast->Next(0, events, lost));
    EXPECT_EQ(events.size(), 10U); // the reader that kept up lost nothing

    pFast.reset();
    EXPECT_EQ(hub.SubscriberCount(), 1U);
    hub.Close();
    EXPECT_FALSE(pSlow->Next(0, events, lost));
    EXPECT_FALSE(hub.Subscribe()->Next(0, events, lost));
}

// A reader gathering events is woken by the event that completes its batch and by a close, long
// before its gathering time ends; without more events its time ends the gathering with what
// came. A missed wake-up shows as a Next that waits out the minute.
TEST(EventHub, GatheringReaderWakesForABatchAndAClose)
{
    constexpr int kMinuteMs = 60000;
    using Clock = std::chrono::steady_clock;
    CEventHub hub;
    auto pReader = hub.Subscribe();
    std::vector<ServiceEvent> events;
    uint64_t lost = 0;
    bool open = true;
    // Starts Next on another thread and returns once it has begun; the Publish or Close after it
    // then finds the reader waiting (or about to take its lock and see the change).
    const auto readInBackground = [&](std::atomic<bool>& reading) {
        return std::thread([&] {
            reading = true;
            open = pReader->Next(kMinuteMs, events, lost, kMinuteMs);
        });
    };
    const auto waitForReading = [](const std::atomic<bool>& reading) {
        return WaitUntil([&] { return reading.load(); });
    };

    for (size_t i = 0; i + 1 < kEventBatch; ++i)
        hub.Publish("log", std::to_string(i));
    std::atomic<bool> reading{false};
    auto started = Clock::now();
    std::thread reader = readInBackground(reading);
    ASSERT_TRUE(waitForReading(reading));
    hub.Publish("log", "last of the batch");
    reader.join();
    EXPECT_TRUE(open);
    EXPECT_EQ(events.size(), kEventBatch);
    EXPECT_EQ(events.back().strData, "last of the batch");
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kMinuteMs / 2));

    hub.Publish("log", "alone");
    ASSERT_TRUE(pReader->Next(kMinuteMs, events, lost, 50));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].strData, "alone");

    hub.Publish("log", "before the close");
    std::atomic<bool> readingAgain{false};
    started = Clock::now();
    reader = readInBackground(readingAgain);
    ASSERT_TRUE(waitForReading(readingAgain));
    hub.Close();
    reader.join();
    EXPECT_FALSE(open);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kMinuteMs / 2));
}

// A reader of the stream sees a bell created and the lines of its alarm, in order; the stream
// ends when the service stops.
TEST_F(ServiceTest, EventStreamCarriesBellChangesAndLines)
{
    std::mutex mtxSeen;
    std::condition_variable cvSeen;
    std::string seen;
    bool ended = false;
    httplib::Client reader("127.0.0.1", m_pService->Port());
    reader.set_read_timeout(30, 0);
    std::thread stream([&] {
        reader.Get("/api/v1/events", [&](const char* data, size_t length) {
            std::lock_guard<std::mutex> guard(mtxSeen);
            seen.append(data, length);
            cvSeen.notify_all();
            return true;
        });
        std::lock_guard<std::mutex> guard(mtxSeen);
        ended = true;
        cvSeen.notify_all();
    });
    const auto waitFor = [&](const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mtxSeen);
        return cvSeen.wait_for(lock, std::chrono::seconds(10), done);
    };
    // Nothing published before the hub counts the reader can reach it.
    ASSERT_TRUE(WaitUntil([&] {
        return MetricsText(*m_pClient).find("kestrune_event_subscribers 1\n") != std::string::npos;
    }));
    const std::string id = CreateBell(R"({"kind":"newsol","port":0})");
    EXPECT_TRUE(waitFor([&] { return seen.find("\"id\":\"" + id + "\"") != std::string::npos; }));
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(Post("/api/v1/bells/" + id + "/alarm", R"({"camera":5})").nStatus, 200);
    EXPECT_TRUE(waitFor([&] { return seen.find("No clients are connected.") != std::string::npos; }));
    // A scenario run's step lines arrive as the steps end.
    ASSERT_EQ(Post("/api/v1/scenarios/runs", R"({"scenario":"steps:\n  - { name: short pause, wait: 1ms }\n"})").nStatus, 201);
    EXPECT_TRUE(waitFor([&] { return seen.find("\"line\":\"PASS  short pause") != std::string::npos; }));
    EXPECT_NE(seen.find("event: bell\ndata: {\"bell\":"), std::string::npos);
    EXPECT_NE(seen.find("event: log\ndata: {\"line\":"), std::string::npos);
    StopService();
    EXPECT_TRUE(waitFor([&] { return ended; }));
    stream.join();
}

} // namespace
