#pragma once
// What benchmarks measure with: elapsed time, resident memory, percentiles, request rates summed
// over turns, and a log target that only counts.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "emulators/log_target.h"

// Milliseconds on the steady clock since start.
double MsSince(std::chrono::steady_clock::time_point start);

// The resident memory of this process in MB, from /proc/self/status; -1 when it cannot be read.
double ResidentMb();

// The value at fraction (0 to 1) of the sorted values, nearest rank; 0 for none.
double Percentile(std::vector<double> values, double fraction);

// Counts lines and drops them, so the log never slows a server down. Any thread.
class CCountingLog : public CLogList {
public:
    void AddLine(const std::string&) override { ++m_nLines; }
    std::atomic<size_t> m_nLines{0};
};

// Requests and seconds spent on one server, summed over its turns.
struct RateSum {
    long nRequests = 0;
    double nSeconds = 0.0;
    bool bFailed = false;
    // Requests per second; 0 when a request failed or nothing was measured.
    double Rate() const { return bFailed || nSeconds <= 0.0 ? 0.0 : nRequests / nSeconds; }
};

// Length of one turn when servers take turns, so a load that comes and goes on the machine
// weighs on all of them alike.
constexpr int kBenchRoundMs = 250;

// One turn: request, true when it succeeded, back to back for about roundMs, counted into sum.
// A failed request marks the sum failed and ends the turn; a failed sum takes no more turns.
void MeasureRound(const std::function<bool()>& request, int roundMs, RateSum& sum);
