#pragma once
// CRepeatRun: raises one alarm kind again and again on a worker thread, for the window's repeat
// dialog. Each exchange goes through RunAlarmExchange, so the bytes and log lines are those of the
// event button. No GUI here.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulators/alarm_exchange.h"

class CLogList;

// What to repeat.
struct RepeatPlan {
    AlarmRequest request;     // the alarm as the form holds it
    int nCount = 1;           // exchanges to run, at least 1
    int nIntervalMs = 0;      // from the start of one exchange to the start of the next; an
                              // exchange that takes longer is followed at once
    bool bCameraRange = false; // number camera kinds: step the camera through the range
    int nFirstCamera = 0;     // 0..65535
    int nLastCamera = 0;      // 0..65535, may be below nFirstCamera (then the range runs down)
};

// Longest pause allowed between two exchanges.
constexpr int kMaxRepeatIntervalMs = 3600 * 1000;
// Most exchanges one run takes.
constexpr int kMaxRepeatCount = 1000000;

// The camera text of exchange index (0-based) of the plan: the range stepped round, or the
// request's own camera.
std::string RepeatCamera(const RepeatPlan& plan, int index);

// The nearest-rank percentile (0 < percent <= 100) of the durations in milliseconds; 0 for none.
// Sorts the vector.
double PercentileMs(std::vector<std::chrono::nanoseconds>& durations, double percent);

// One run on its own thread. Stop asks it to end after the exchange under way; the destructor
// stops and joins (waiting at most for that exchange's own time-outs).
class CRepeatRun {
public:
    // Every exchange's lines and the summary line go to pLogList (not owned; it must outlive the
    // run). onFinished runs on the worker's thread as its last act (may be empty).
    CRepeatRun(RepeatPlan plan, CLogList* pLogList, std::function<void()> onFinished);
    ~CRepeatRun();
    CRepeatRun(const CRepeatRun&) = delete;
    CRepeatRun& operator=(const CRepeatRun&) = delete;

    // Starts the worker. Controlling thread, once.
    void Start();
    // Asks the worker to stop after the exchange under way; never waits. Any thread.
    void Stop();
    // Waits for the worker and joins it. Controlling thread.
    void Join();

    // Progress, any thread.
    int Sent() const { return m_nSent.load(); }
    int Succeeded() const { return m_nSucceeded.load(); }
    bool IsFinished() const { return m_bFinished.load(); }
    int Count() const { return m_plan.nCount; }

    // The summary line's message: "Repeat finished: N sent, N succeeded, N failed; p50 x ms,
    // p99 y ms." ("Repeat stopped: ..." when stopped early). Pure; for the worker and tests.
    static std::string SummaryMessage(bool stopped, int sent, int succeeded, double p50Ms, double p99Ms);

private:
    void Run();

    const RepeatPlan m_plan;
    CLogList* m_pLogList;
    std::function<void()> m_onFinished;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<int> m_nSent{0};
    std::atomic<int> m_nSucceeded{0};
    std::mutex m_pauseLock; // guards nothing but the pause's wait
    std::condition_variable m_pauseWake;
};
