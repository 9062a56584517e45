/*
 * Timing, memory and rate helpers that the benchmarks share; they keep no state between calls
 * except the RateSum a caller passes in.
 */
#include "bench/support/bench_figures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double ResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line gives kB after blanks; strtod skips the blanks and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1.0;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest index: 100 values at 0.99 give 98.51, so index 98.
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * (values.size() - 1) + 0.5));
    return values[index];
}

void MeasureRound(const std::function<bool()>& request, int roundMs, RateSum& sum)
{
    if (sum.bFailed)
        return;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(roundMs);
    while (!sum.bFailed && std::chrono::steady_clock::now() < end) {
        if (request())
            ++sum.nRequests;
        else
            sum.bFailed = true;
    }
    // Adds the time really spent, since the last request may run past roundMs.
    sum.nSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
