#pragma once
// The figures of a repeated send: what a person reads at the end and a front end shows as
// progress. Plain data, copied out of the running engine.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "load/latency_histogram.h"

// How many alarms failed for one reason ("connect refused", "connect failed (Too many open
// files)").
struct FailureCount {
    std::string strReason;
    uint64_t nCount = 0;
};

// Bars in a latency chart: enough to show a second peak or a long tail, few enough to read.
constexpr size_t kLatencyChartBins = 24;

struct LoadFigures {
    uint64_t nPlanned = 0;           // alarms asked for; 0 for a run by duration
    uint64_t nStarted = 0;
    uint64_t nFinished = 0;          // started and over (succeeded or failed)
    uint64_t nSucceeded = 0;
    uint64_t nFailed = 0;
    std::vector<FailureCount> vecFailures;  // by reason, most frequent first
    std::chrono::nanoseconds durElapsed{0}; // from the first due start to now or the end
    double nAchievedRate = 0.0;      // alarms started per second of elapsed time
    // Latencies of the alarms that succeeded (AlarmResult::durLatency): the VMS's answer latency
    // for the kinds that wait for an answer, else the whole exchange.
    std::chrono::nanoseconds durLatencyP50{0}, durLatencyP90{0}, durLatencyP99{0}, durLatencyMax{0};
    // Whole-exchange durations of the alarms that succeeded.
    std::chrono::nanoseconds durExchangeP50{0}, durExchangeP90{0}, durExchangeP99{0},
        durExchangeMax{0};
    // The latencies above as kLatencyChartBins bars of equal width, for a chart; empty when no
    // alarm succeeded.
    std::vector<LatencyBin> vecLatencyBins;
    bool bAnswerLatency = false;     // the kind waits for an answer: latency and exchange differ
    // Under a rate: starts later than kLateStartThreshold after they were due, and how late
    // the starts were.
    uint64_t nLateStarts = 0;
    std::chrono::nanoseconds durLatenessP50{0}, durLatenessP99{0}, durLatenessMax{0};
    bool bRate = false;              // the run was paced by a rate
    bool bStopped = false;           // a stop ended the run before its plan
    int nWorkers = 0;                // exchanges that could run at once (threads started)

    // Succeeded out of finished, as a fraction 0..1; 1 when none finished.
    double SuccessRate() const;
};

// A start counts as late when it begins more than this after its due time.
constexpr std::chrono::milliseconds kLateStartThreshold{1};

// The figures as lines for a person (no trailing line feed), e.g.
//   alarms: 1000 started, 998 succeeded, 2 failed (connect refused: 2)
//   rate: 999.6/s over 1.000 s
//   latency: p50 0.212 ms, p90 0.351 ms, p99 1.203 ms, max 3.402 ms
//   exchange: p50 4001.2 ms, p90 4001.4 ms, p99 4001.9 ms, max 4002.3 ms
//   late starts: 0 (start lateness p50 0.061 ms, p99 0.083 ms, max 0.301 ms)
// The exchange line only for the kinds that wait for an answer, the last only under a rate;
// "(stopped)" follows the first line's counts after a stop. Without a succeeded alarm the
// latency and exchange figures are "-".
std::string FormatLoadFigures(const LoadFigures& figures);

// One line of progress: "412/1000 done, 98.4/s, 0 failed, p99 1.20 ms" (no "/total" for a run by
// duration; "p99 -" before the first success).
std::string FormatLoadProgress(const LoadFigures& figures);

// A percentage 0..100 with two decimals and the sign ("99.50%"), as success rates are shown to
// people and in JUnit properties.
std::string FormatPercent(double percent);
