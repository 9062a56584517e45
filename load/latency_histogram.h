#pragma once
// CLatencyHistogram: durations counted in log-linear buckets, so figures over millions of alarms
// take a fixed 43 KB instead of a list of samples.
//
// Precision: values below 256 ns are counted exactly; above, every power of two is cut into 128
// equal buckets, and a percentile is reported as the middle of its bucket. The reported value is
// therefore within 1/256 (0.4 %) of the true sample, never more than 1 % off. The maximum is kept
// exactly. Values from 2^48 ns (about 3 days) on are counted in the last bucket.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

// One bar of a histogram's summary: the samples from the previous bar's bound up to nUpToNs.
struct LatencyBin {
    uint64_t nUpToNs = 0; // inclusive upper bound, nanoseconds
    uint64_t nCount = 0;
};

class CLatencyHistogram {
public:
    // Buckets per power of two above the exact range, and the bucket count in all.
    static constexpr int kSubBucketBits = 7;
    static constexpr uint64_t kSubBuckets = uint64_t{1} << kSubBucketBits;
    static constexpr int kTopBit = 47;
    static constexpr size_t kBucketCount = (kTopBit - kSubBucketBits + 2) * kSubBuckets;

    CLatencyHistogram();

    // Counts one duration (negative counts as 0). Lock-free; any thread, any number at once.
    void Record(std::chrono::nanoseconds value);

    // The samples counted so far. Any thread.
    uint64_t Count() const { return m_nCount.load(std::memory_order_relaxed); }
    // The largest sample, exact; 0 without samples.
    std::chrono::nanoseconds Max() const;

    // The value at quantile q (0 < q <= 1: 0.5 median, 0.99 the 99th percentile), within the
    // precision above; q >= 1 gives the exact maximum, no samples 0. Any thread: while others
    // record, the answer is that of a moment during the call.
    std::chrono::nanoseconds Percentile(double q) const;

    // The samples in binCount bins of equal width from 0 to the maximum, for a chart: each fine
    // bucket counts in the bin its middle falls in (the last bin ends at the exact maximum).
    // Empty without samples or with binCount 0. Any thread, as Percentile.
    std::vector<LatencyBin> Bins(size_t binCount) const;

    // The bucket a value falls in, and the middle value a bucket reports (for tests).
    static size_t BucketOf(uint64_t value);
    static uint64_t BucketMiddle(size_t bucket);

private:
    std::array<std::atomic<uint64_t>, kBucketCount> m_vecCounts;
    std::atomic<uint64_t> m_nCount{0};
    std::atomic<uint64_t> m_nMax{0};
};
