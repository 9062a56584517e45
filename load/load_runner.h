#pragma once
// CLoadRunner: raises many alarms through RunAlarmExchange as a plan says (count or duration,
// open-loop rate or interval, a bounded number in flight), giving each alarm the next camera and
// source address of its ranges, and keeps the figures as it goes.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarm/alarm_exchange.h"
#include "load/latency_histogram.h"
#include "load/load_clock.h"
#include "load/load_figures.h"
#include "load/load_limits.h"
#include "load/load_plan.h"
#include "load/value_range.h"

class CLogList;

class CLoadRunner {
public:
    // Runs one alarm; RunAlarmExchange when empty (a test may give another).
    using ExchangeFn = std::function<AlarmResult(const AlarmRequest&, CLogList*)>;
    // Called on Run's thread about every progress period with the figures so far.
    using ProgressFn = std::function<void(const LoadFigures&)>;

    // plan: checked by the caller with CheckLoadPlan. request: the alarm every start sends, its
    // camera and source taken from the ranges when they hold values (an empty source range
    // keeps request.strSource). pLogList: where the alarms' log lines go (null: nowhere); not
    // owned, must outlive Run. pClock: null for the steady clock; not owned.
    CLoadRunner(const LoadPlan& plan, const AlarmRequest& request, const CameraRange& cameras,
                const AddressRange& sources, CLogList* pLogList, CLoadClock* pClock = nullptr,
                ExchangeFn exchange = ExchangeFn());
    ~CLoadRunner();
    CLoadRunner(const CLoadRunner&) = delete;
    CLoadRunner& operator=(const CLoadRunner&) = delete;

    // Asked on Run's thread about every progress period whether to stop (as RequestStop does);
    // a signal flag, for instance.
    using StopQueryFn = std::function<bool()>;

    // Runs the plan on up to plan.nConcurrency threads and returns the figures once every
    // started alarm has ended. Blocks the caller's thread; call once. stopQuery and progress may
    // be empty; progress gets the figures so far.
    LoadFigures Run(StopQueryFn stopQuery = {}, ProgressFn progress = {});

    // Stops starting alarms; the running ones finish within their time-outs. Any thread.
    void RequestStop();

    // The figures so far. Any thread, while Run runs or after.
    LoadFigures Snapshot() const;

private:
    void Work();
    bool TakeStart(uint64_t& index, bool first);
    void Record(const AlarmResult& result);

    const LoadPlan m_plan;
    const AlarmRequest m_request;
    const CameraRange m_cameras;
    const AddressRange m_sources;
    CLogList* m_pLogList;
    CSteadyLoadClock m_steadyClock;
    CLoadClock* m_pClock;
    ExchangeFn m_fnExchange;

    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nNextIndex{0};
    std::atomic<CLoadClock::TimePoint::rep> m_nStartTicks{0}; // Run's start, read by Snapshot
    CLoadClock::TimePoint StartTime() const;
    std::atomic<int64_t> m_nEndNs{-1};  // elapsed at the end, -1 while running
    std::atomic<int> m_nWorkers{0};
    std::atomic<int> m_nActiveWorkers{0};

    std::atomic<uint64_t> m_nStarted{0};
    std::atomic<uint64_t> m_nSucceeded{0};
    std::atomic<uint64_t> m_nFailed{0};
    std::atomic<uint64_t> m_nLateStarts{0};
    std::array<std::atomic<uint64_t>, static_cast<size_t>(EAlarmFailure::Other) + 1> m_vecFailureCounts{};
    CLatencyHistogram m_latency;
    CLatencyHistogram m_exchangeTime;
    CLatencyHistogram m_lateness;

    mutable std::mutex m_mtxDetails;                 // guards m_mapFailureDetails
    std::map<std::string, uint64_t> m_mapFailureDetails; // "kind (words)" -> count
    std::mutex m_mtxDone;                           // guards the wake-up of Run
    std::condition_variable m_cvDone;
    std::vector<std::thread> m_vecWorkers;
};
