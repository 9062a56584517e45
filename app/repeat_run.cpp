#include "app/repeat_run.h"

#include <algorithm>
#include <cmath>

#include "config/format.h"
#include "emulators/log_target.h"

std::string RepeatCamera(const RepeatPlan& plan, int index)
{
    if (!plan.bCameraRange || !IsNumberCameraKind(plan.request.eKind))
        return plan.request.strCamera;
    const int span = std::abs(plan.nLastCamera - plan.nFirstCamera) + 1;
    const int step = index % span;
    const int camera = plan.nLastCamera >= plan.nFirstCamera ? plan.nFirstCamera + step : plan.nFirstCamera - step;
    return std::to_string(camera);
}

double PercentileMs(std::vector<std::chrono::nanoseconds>& durations, double percent)
{
    if (durations.empty())
        return 0.0;
    std::sort(durations.begin(), durations.end());
    size_t rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(durations.size())));
    rank = std::clamp<size_t>(rank, 1, durations.size());
    return std::chrono::duration<double, std::milli>(durations[rank - 1]).count();
}

std::string CRepeatRun::SummaryMessage(bool stopped, int sent, int succeeded, double p50Ms, double p99Ms)
{
    return FormatString("Repeat %s: %d sent, %d succeeded, %d failed; p50 %.1f ms, p99 %.1f ms.",
                        stopped ? "stopped" : "finished", sent, succeeded, sent - succeeded, p50Ms, p99Ms);
}

CRepeatRun::CRepeatRun(RepeatPlan plan, CLogList* pLogList, std::function<void()> onFinished)
    : m_plan(std::move(plan)), m_pLogList(pLogList), m_onFinished(std::move(onFinished))
{
}

CRepeatRun::~CRepeatRun()
{
    Stop();
    Join();
}

void CRepeatRun::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread(&CRepeatRun::Run, this);
}

void CRepeatRun::Stop()
{
    m_bStop.store(true);
    std::lock_guard<std::mutex> guard(m_pauseLock);
    m_pauseWake.notify_all();
}

void CRepeatRun::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CRepeatRun::Run()
{
    std::vector<std::chrono::nanoseconds> durations;
    durations.reserve(static_cast<size_t>(std::clamp(m_plan.nCount, 1, kMaxRepeatCount)));
    const auto interval = std::chrono::milliseconds(std::clamp(m_plan.nIntervalMs, 0, kMaxRepeatIntervalMs));
    auto nextStart = std::chrono::steady_clock::now();
    const int count = std::clamp(m_plan.nCount, 1, kMaxRepeatCount);
    for (int i = 0; i < count && !m_bStop.load(); ++i) {
        if (i > 0 && interval.count() > 0) {
            // An exchange that ran past the interval is followed at once, without a burst after it.
            nextStart = std::max(nextStart + interval, std::chrono::steady_clock::now());
            std::unique_lock<std::mutex> lock(m_pauseLock);
            m_pauseWake.wait_until(lock, nextStart, [this] { return m_bStop.load(); });
            if (m_bStop.load())
                break;
        }
        AlarmRequest request = m_plan.request;
        request.strCamera = RepeatCamera(m_plan, i);
        const AlarmResult result = RunAlarmExchange(request, m_pLogList);
        durations.push_back(result.duration);
        if (result.bOk)
            ++m_nSucceeded;
        ++m_nSent;
    }
    const int sent = m_nSent.load();
    const bool stopped = sent < count;
    const double p50 = PercentileMs(durations, 50.0);
    const double p99 = PercentileMs(durations, 99.0);
    if (m_pLogList != nullptr)
        m_pLogList->AddLine(MakeLogLine(SummaryMessage(stopped, sent, m_nSucceeded.load(), p50, p99)));
    m_bFinished.store(true);
    if (m_onFinished)
        m_onFinished();
}
