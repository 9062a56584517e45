/*
 * Runs a load plan on a set of worker threads and gathers its figures. Run starts the workers and
 * then waits, polling for a stop and reporting progress. Each worker loops through TakeStart,
 * which hands out an alarm number and waits until it may start, then the exchange, then Record.
 * Workers share atomic counters and a mutex-guarded map of failure details, from which Snapshot
 * builds figures at any moment. The stop flag only prevents further starts and ends waits; Run
 * still joins every worker before it returns.
 */
#include "load/load_runner.h"

#include <algorithm>
#include <system_error>

#include "load/load_limits.h"
#include "net/net_tap.h"

CLoadRunner::CLoadRunner(const LoadPlan& plan, const AlarmRequest& request,
                         const CameraRange& cameras, const AddressRange& sources,
                         CLogList* pLogList, CLoadClock* pClock, ExchangeFn exchange)
    : m_plan(plan), m_request(request), m_cameras(cameras), m_sources(sources),
      m_pLogList(pLogList), m_pClock(pClock != nullptr ? pClock : &m_steadyClock),
      m_fnExchange(exchange ? std::move(exchange) : [](const AlarmRequest& alarm, CLogList* pLog) {
          return RunAlarmExchange(alarm, pLog);
      })
{
    for (std::atomic<uint64_t>& count : m_vecFailureCounts)
        count.store(0);
    // Gives a Snapshot taken before Run a sensible origin for its elapsed time; Run sets the start
    // again.
    m_nStartTicks.store(m_pClock->Now().time_since_epoch().count());
}

// After a normal Run the list of workers is empty. If stopQuery or progress threw out of Run, the
// threads are still joinable, and destroying them in that state would terminate the program.
CLoadRunner::~CLoadRunner()
{
    RequestStop();
    for (std::thread& worker : m_vecWorkers) {
        if (worker.joinable())
            worker.join();
    }
}

// The start is held as a raw tick count so that it can be atomic; this turns it back into a time
// point.
CLoadClock::TimePoint CLoadRunner::StartTime() const
{
    return CLoadClock::TimePoint(CLoadClock::TimePoint::duration(m_nStartTicks.load()));
}

void CLoadRunner::RequestStop()
{
    m_bStop.store(true);
}

LoadFigures CLoadRunner::Run(StopQueryFn stopQuery, ProgressFn progress)
{
    // Must be set before the first worker exists, because due times and the end of a run by
    // duration are measured from it.
    m_nStartTicks.store(m_pClock->Now().time_since_epoch().count());
    const int wanted = m_plan.nConcurrency;
    // Set to the full number before any thread starts. Counting up thread by thread would let a
    // quick worker bring it to zero while others are still to come.
    m_nActiveWorkers.store(wanted);
    m_vecWorkers.reserve(static_cast<size_t>(wanted));
    for (int i = 0; i < wanted; ++i) {
        // If thread i cannot be created, i workers exist and the rest are taken off the active
        // count: with 100 wanted and a failure at i = 60, 40 are subtracted. With no thread at all
        // the count becomes 0, the wait below is skipped and the figures show no starts.
        try {
            m_vecWorkers.emplace_back(&CLoadRunner::Work, this);
        } catch (const std::system_error&) {
            // The system gave no more threads: run with those it gave.
            m_nActiveWorkers.fetch_sub(wanted - i);
            break;
        }
    }
    m_nWorkers.store(static_cast<int>(m_vecWorkers.size()));

    {
        std::unique_lock<std::mutex> lock(m_mtxDone);
        while (m_nActiveWorkers.load() > 0) {
            // Wakes early when the last worker ends; otherwise the time-out sets the pace for
            // asking stopQuery and reporting progress.
            m_cvDone.wait_for(lock, kLoadProgressPeriod,
                                     [this] { return m_nActiveWorkers.load() == 0; });
            if (stopQuery && stopQuery())
                RequestStop();
            if (progress && m_nActiveWorkers.load() > 0) {
                // progress runs without the lock, so a slow callback does not hold up the last
                // worker, which needs m_mtxDone to announce its end.
                lock.unlock();
                progress(Snapshot());
                lock.lock();
            }
        }
    }
    // A count of zero only says the workers have left their loops; the last may still be
    // notifying. Joining makes sure none touches the members any more.
    for (std::thread& worker : m_vecWorkers)
        worker.join();
    m_vecWorkers.clear();
    // From here on Snapshot reports this fixed elapsed time instead of reading the clock.
    m_nEndNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(m_pClock->Now() - StartTime()).count());
    return Snapshot();
}

// Returns true when the alarm with this index should start now, false when the worker should end.
// A stop during a wait gives up an index already taken, so indexes handed out can exceed alarms
// started.
bool CLoadRunner::TakeStart(uint64_t& index, bool first)
{
    if (m_bStop.load(std::memory_order_relaxed))
        return false;
    const bool byDuration = m_plan.durRun.count() > 0;
    if (!byDuration) {
        // Taken before the rest below, so the last alarm is not followed by a pause. A ticket
        // past the count is never handed back: every later one is past it too.
        index = m_nNextIndex.fetch_add(1, std::memory_order_relaxed);
        if (index >= m_plan.nCount)
            return false;
    }
    // Under an interval this slot rests after its previous alarm before it starts the next.
    if (!first && m_plan.durInterval.count() > 0) {
        m_pClock->SleepUntil(m_pClock->Now() + m_plan.durInterval, m_bStop);
        if (m_bStop.load(std::memory_order_relaxed))
            return false;
    }
    if (byDuration) {
        // Without a rate the clock decides, and it is read after the rest, so a pause that runs
        // past the end starts nothing more.
        if (m_plan.nRateCount == 0 && m_pClock->Now() - StartTime() >= m_plan.durRun)
            return false;
        index = m_nNextIndex.fetch_add(1, std::memory_order_relaxed);
    }
    if (m_plan.nRateCount > 0) {
        // Under a rate the schedule decides, not the clock: 10/s for 1 s gives the starts due at 0
        // to 900 ms, and index 10, due at 1000 ms, is refused. Starts that have fallen behind are
        // therefore still made.
        const std::chrono::nanoseconds offset = RateStartOffset(m_plan, index);
        if (byDuration && offset >= m_plan.durRun)
            return false;
        // Open loop: the start is due at its place in the schedule whatever the VMS did before,
        // so a slow answer shows as late starts, not as a lower rate.
        const CLoadClock::TimePoint due = StartTime() + offset;
        m_pClock->SleepUntil(due, m_bStop);
        if (m_bStop.load(std::memory_order_relaxed))
            return false;
        // Measured after the stop check, so a sleep cut short by a stop does not enter the
        // lateness figures.
        const std::chrono::nanoseconds lateness = m_pClock->Now() - due;
        m_lateness.Record(lateness);
        if (lateness > kLateStartThreshold)
            m_nLateStarts.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

void CLoadRunner::Work()
{
    // Under a rate every worker sleeps until its next start is due, and how late it wakes is
    // how late the alarm starts.
    if (m_plan.nRateCount > 0)
        m_pClock->PrepareSleeper();
    AlarmRequest request = m_request;
    // A fault's waits end when the run is told to stop, as well as on the caller's own stop.
    request.fnStopQuery = [this, outer = m_request.fnStopQuery] {
        return m_bStop.load(std::memory_order_relaxed) || (outer && outer());
    };
    uint64_t index = 0;
    for (bool first = true; TakeStart(index, first); first = false) {
        if (m_cameras.bRange)
            request.strCamera = CameraRangeValue(m_cameras, index);
        if (m_sources.nCount > 0)
            request.strSource = AddressRangeValue(m_sources, index);
        // Counted before the exchange, so started minus finished is the number in flight.
        m_nStarted.fetch_add(1, std::memory_order_relaxed);
        request.nAlarmNumber = index + 1;
        // A capture marks where each alarm's exchange starts, counted from 1.
        if (IsNetTapInstalled())
            NetTapCommentNext("alarm " + std::to_string(index + 1));
        AlarmResult result;
        // An exception leaving a thread's function would end the whole program. One from the
        // exchange is recorded as a default AlarmResult instead, and the worker goes on with the
        // next alarm.
        try {
            result = m_fnExchange(request, m_pLogList);
        } catch (...) {
            result = AlarmResult();
        }
        Record(result);
    }
    // fetch_sub returns the value before the subtraction, so 1 marks the last worker. Taking the
    // mutex before notifying keeps the signal from falling between Run's check of the count and
    // its wait.
    if (m_nActiveWorkers.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> guard(m_mtxDone);
        m_cvDone.notify_all();
    }
}

// Only successes enter the histograms, so quick refusals cannot flatter the latencies. A failure
// is counted under exactly one reason, either its plain kind or its kind with details, so the
// reasons add up to nFailed.
void CLoadRunner::Record(const AlarmResult& result)
{
    if (result.bOk) {
        m_latency.Record(result.durLatency);
        m_exchangeTime.Record(result.durExchange);
        m_nSucceeded.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_nFailed.fetch_add(1, std::memory_order_relaxed);
    // A kind beyond the array is counted in its last slot rather than written out of bounds.
    const size_t kind = std::min(static_cast<size_t>(result.eFailure), m_vecFailureCounts.size() - 1);
    if (result.strFailureDetail.empty()) {
        m_vecFailureCounts[kind].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Unusual failures (no descriptor, no port left) keep the system's words, within a bound.
    const std::string reason =
        std::string(AlarmFailureName(result.eFailure)) + " (" + result.strFailureDetail + ")";
    // Once the map holds kMaxFailureDetails reasons, those known keep counting, while a new one
    // goes to its plain kind.
    std::lock_guard<std::mutex> guard(m_mtxDetails);
    auto found = m_mapFailureDetails.find(reason);
    if (found != m_mapFailureDetails.end())
        ++found->second;
    else if (m_mapFailureDetails.size() < kMaxFailureDetails)
        m_mapFailureDetails.emplace(reason, 1);
    else
        m_vecFailureCounts[kind].fetch_add(1, std::memory_order_relaxed);
}

// The counters are read one after another while workers may be changing them, so figures taken
// during a run can differ by a few alarms among themselves; after Run they are final.
LoadFigures CLoadRunner::Snapshot() const
{
    LoadFigures figures;
    figures.nPlanned = m_plan.durRun.count() > 0 ? 0 : m_plan.nCount;
    figures.nStarted = m_nStarted.load();
    figures.nSucceeded = m_nSucceeded.load();
    figures.nFailed = m_nFailed.load();
    figures.nFinished = figures.nSucceeded + figures.nFailed;
    for (size_t kind = 0; kind < m_vecFailureCounts.size(); ++kind) {
        const uint64_t count = m_vecFailureCounts[kind].load();
        if (count > 0)
            figures.vecFailures.push_back(
                FailureCount{AlarmFailureName(static_cast<EAlarmFailure>(kind)), count});
    }
    {
        std::lock_guard<std::mutex> guard(m_mtxDetails);
        for (const auto& [reason, count] : m_mapFailureDetails)
            figures.vecFailures.push_back(FailureCount{reason, count});
    }
    // Reasons with equal counts keep their order: plain kinds by enum value, then detailed ones
    // alphabetically.
    std::stable_sort(figures.vecFailures.begin(), figures.vecFailures.end(),
                     [](const FailureCount& a, const FailureCount& b) { return a.nCount > b.nCount; });
    const int64_t endNs = m_nEndNs.load();
    figures.durElapsed = endNs >= 0 ? std::chrono::nanoseconds(endNs)
                                 : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       m_pClock->Now() - StartTime());
    // Uses starts, not finished alarms: 500 starts in 2.5 s give 200/s. With no time elapsed the
    // rate stays 0.
    if (figures.durElapsed.count() > 0)
        figures.nAchievedRate = static_cast<double>(figures.nStarted) * 1e9 /
                                static_cast<double>(figures.durElapsed.count());
    figures.durLatencyP50 = m_latency.Percentile(0.50);
    figures.durLatencyP90 = m_latency.Percentile(0.90);
    figures.durLatencyP99 = m_latency.Percentile(0.99);
    figures.durLatencyMax = m_latency.Max();
    figures.vecLatencyBins = m_latency.Bins(kLatencyChartBins);
    figures.durExchangeP50 = m_exchangeTime.Percentile(0.50);
    figures.durExchangeP90 = m_exchangeTime.Percentile(0.90);
    figures.durExchangeP99 = m_exchangeTime.Percentile(0.99);
    figures.durExchangeMax = m_exchangeTime.Max();
    figures.bAnswerLatency = WaitsForAnswer(m_request.eKind);
    figures.bRate = m_plan.nRateCount > 0;
    figures.nLateStarts = m_nLateStarts.load();
    figures.durLatenessP50 = m_lateness.Percentile(0.50);
    figures.durLatenessP99 = m_lateness.Percentile(0.99);
    figures.durLatenessMax = m_lateness.Max();
    figures.nWorkers = m_nWorkers.load();
    // A stop that comes after the last planned start does not count as one. A run by duration has
    // nPlanned 0, which makes this false, so the next step compares elapsed time with the planned
    // duration instead.
    figures.bStopped = m_bStop.load() && figures.nStarted < figures.nPlanned;
    if (m_plan.durRun.count() > 0)
        figures.bStopped = m_bStop.load() && figures.durElapsed < m_plan.durRun;
    return figures;
}
