#pragma once
// The service's figures in the Prometheus text format: alarms by kind and result, how long they
// took, the VMS clients of each NewSol bell, the audio-clip calls of each audioclips bell, the
// faults applied and what build answers.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CEventHub;
class CServiceBell;

// The upper bounds (seconds) of the alarm duration histogram's buckets: from a loopback answer
// to the emulators' longest time-outs.
constexpr double kAlarmDurationBuckets[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                            0.1,    0.25,  0.5,    1,     2.5,  5,     10};

class CServiceMetrics {
public:
    // Counts one alarm of kind ("idm" ... "newsol"): ok or failed, and its whole duration.
    // Any thread.
    void CountAlarm(const std::string& kind, bool ok, std::chrono::nanoseconds duration);

    // The exposition of every figure, the gauges read from bells and events now. Any thread.
    std::string Format(const std::vector<std::shared_ptr<CServiceBell>>& bells, const CEventHub& events) const;

private:
    mutable std::mutex m_mtxFigures; // guards every member below
    std::map<std::pair<std::string, std::string>, uint64_t> m_mapAlarms; // (kind, result) -> count
    uint64_t m_vecBucketCounts[std::size(kAlarmDurationBuckets)] = {};
    uint64_t m_nDurationCount = 0;
    double m_nDurationSum = 0;
};

// Text as a Prometheus label value: backslash, double quote and line feed escaped.
std::string PrometheusLabelValue(const std::string& text);
