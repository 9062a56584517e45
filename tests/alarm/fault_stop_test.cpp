// A fault's waits end on the run's stop: an alarm held by hang, delay, the pauses of split and
// slow, or linger ends soon after the stop is given, long before the fault's own time, and the
// VMS sees its connection closed.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "alarm/alarm_exchange.h"
#include "faults/fault_plan.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;

struct StopCase {
    const char* pName;
    const char* pCamera;
    const char* pFault;
    std::chrono::seconds durFaultTime; // how long the fault would hold the alarm without a stop
    // The fault is under way: what the VMS has seen by then.
    std::function<bool(const FakeVmsConnection&)> fnBegun;
};

const StopCase kStopCases[] = {
    {"hang", "7", "hang:30s", 30s, [](const FakeVmsConnection&) { return true; }},
    {"delay", "7", "delay:30s", 30s, [](const FakeVmsConnection&) { return true; }},
    {"split pause", "123", "split:1:30s", 30s,
     [](const FakeVmsConnection& seen) { return seen.Received() == "1"; }},
    {"slow", "12345", "slow:1", 4s,
     [](const FakeVmsConnection& seen) { return !seen.Received().empty(); }},
    {"linger", "7", "linger:30s", 30s,
     [](const FakeVmsConnection& seen) { return seen.Received() == "7"; }},
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.pName;
}

class FaultStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(FaultStop, EndsTheWaitAndTheConnection)
{
    const StopCase& c = GetParam();
    CFakeVms vms;
    ASSERT_TRUE(vms.Start(FakeVmsAnswers{}));
    FaultSelection selection;
    selection.bSeedGiven = true;
    std::string error;
    const std::shared_ptr<CFaultPlan> plan =
        BuildFaultPlan({c.pFault}, selection, EFaultFront::Itg, error);
    ASSERT_TRUE(plan) << error;
    AlarmRequest request;
    request.eKind = EAlarmKind::Itg;
    request.strHost = "127.0.0.1";
    request.nPort = vms.Port();
    request.strCamera = c.pCamera;
    request.pFaults = plan;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    request.fnStopQuery = [stop] { return stop->load(); };

    CRecordingLog log;
    std::future<AlarmResult> alarm =
        std::async(std::launch::async, [&request, &log] { return RunAlarmExchange(request, &log); });
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<FakeVmsConnection> connections = vms.Connections();
        return !connections.empty() && c.fnBegun(connections.front());
    }));
    const auto stopped = std::chrono::steady_clock::now();
    stop->store(true);
    // Ended well before the fault would have let it go.
    ASSERT_EQ(alarm.wait_until(stopped + c.durFaultTime), std::future_status::ready);
    alarm.get();
    EXPECT_TRUE(vms.WaitForClosed(1));
    EXPECT_FALSE(vms.Connections().front().bReset);
}

INSTANTIATE_TEST_SUITE_P(Waits, FaultStop, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& row) {
                             std::string name;
                             for (const char* p = row.param.pName; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
