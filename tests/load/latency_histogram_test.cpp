// The latency histogram: percentiles within its stated error, from one thread and many.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "load/latency_histogram.h"

namespace {

using std::chrono::nanoseconds;

// The exact percentile of sorted samples by the same rank rule (the ceil(q * n)-th sample).
int64_t ExactPercentile(const std::vector<int64_t>& sorted, double q)
{
    // With 1000 samples, q 0.99 gives rank 990, which is index 989. The lower limit of 1 keeps q 0
    // from reaching before the first sample; sorted must not be empty.
    size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    rank = std::max<size_t>(rank, 1);
    return sorted[rank - 1];
}

TEST(LatencyHistogram, EmptyGivesZero)
{
    CLatencyHistogram histogram;
    EXPECT_EQ(histogram.Count(), 0u);
    EXPECT_EQ(histogram.Percentile(0.5).count(), 0);
    EXPECT_EQ(histogram.Max().count(), 0);
}

TEST(LatencyHistogram, SmallValuesAreExact)
{
    CLatencyHistogram histogram;
    for (int64_t value : {0, 1, 2, 255})
        histogram.Record(nanoseconds(value));
    histogram.Record(nanoseconds(-5)); // counts as 0
    // The negative sample joins the zeros, so the order is 0, 0, 1, 2, 255. With five samples, 0.2
    // and 0.4 give ranks 1 and 2, both 0, and 0.6 gives rank 3, the 1.
    EXPECT_EQ(histogram.Percentile(0.2).count(), 0);
    EXPECT_EQ(histogram.Percentile(0.4).count(), 0);
    EXPECT_EQ(histogram.Percentile(0.6).count(), 1);
    EXPECT_EQ(histogram.Percentile(0.8).count(), 2);
    EXPECT_EQ(histogram.Percentile(1.0).count(), 255);
}

TEST(LatencyHistogram, BucketsAreContiguousAndTheirMiddleWithinTheBound)
{
    // Every value maps to a bucket whose middle is within 1/256 of it, and bucket numbers never
    // go backwards as values grow.
    size_t previous = 0;
    // Steps of about one percent reach 2^47 in few rounds, while values below 97 are taken one by
    // one. The start is 1 because the error is divided by the value.
    for (uint64_t value = 1; value < (uint64_t{1} << 47); value = value + value / 97 + 1) {
        const size_t bucket = CLatencyHistogram::BucketOf(value);
        ASSERT_LT(bucket, CLatencyHistogram::kBucketCount);
        ASSERT_GE(bucket, previous) << value;
        previous = bucket;
        const double middle = static_cast<double>(CLatencyHistogram::BucketMiddle(bucket));
        // The small addition allows for rounding in the floating-point division.
        ASSERT_LE(std::fabs(middle - static_cast<double>(value)) / static_cast<double>(value),
                  1.0 / 256 + 1e-12) << value;
    }
    // Values beyond the covered range share the last bucket, so no sample can index past the end.
    EXPECT_EQ(CLatencyHistogram::BucketOf(~uint64_t{0}), CLatencyHistogram::kBucketCount - 1);
}

// The samples are in nanoseconds and need not be sorted; the name appears in the trace of a
// failure.
struct SampleSet {
    const char* pName;
    std::vector<int64_t> vecSamples;
};

std::vector<SampleSet> SampleSets()
{
    std::vector<SampleSet> sets;
    SampleSet linear{"1..10000 us", {}};
    for (int64_t us = 1; us <= 10000; ++us)
        linear.vecSamples.push_back(us * 1000);
    sets.push_back(linear);

    SampleSet spread{"log-uniform 1 us .. 10 s", {}};
    // A fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(12345);
    // The exponents are powers of ten in nanoseconds: 10^3 is 1 us and 10^10 is 10 s.
    std::uniform_real_distribution<double> exponent(3.0, 10.0);
    for (int i = 0; i < 50000; ++i)
        spread.vecSamples.push_back(static_cast<int64_t>(std::pow(10.0, exponent(random))));
    sets.push_back(spread);

    // Of 1000 samples, rank 990 is the last fast one and rank 999 is a slow one. The percentiles
    // 0.99 and 0.999 therefore lie on either side of the jump, 200989 ns against 2000000056 ns,
    // and a rank off by one at 0.99 would show.
    SampleSet tail{"mostly fast, a slow tail", {}};
    for (int i = 0; i < 990; ++i)
        tail.vecSamples.push_back(200000 + i);          // about 0.2 ms
    for (int i = 0; i < 10; ++i)
        tail.vecSamples.push_back(2000000000 + i * 7);  // about 2 s
    sets.push_back(tail);
    return sets;
}

TEST(LatencyHistogram, PercentilesOfKnownSetsWithinOnePercent)
{
    for (const SampleSet& set : SampleSets()) {
        SCOPED_TRACE(set.pName);
        CLatencyHistogram histogram;
        for (int64_t sample : set.vecSamples)
            histogram.Record(nanoseconds(sample));
        std::vector<int64_t> sorted = set.vecSamples;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(histogram.Count(), sorted.size());
        // The maximum is kept exactly and is not the middle of a bucket, so no tolerance is
        // needed.
        EXPECT_EQ(histogram.Max().count(), sorted.back());
        for (double q : {0.01, 0.5, 0.9, 0.99, 0.999}) {
            const double exact = static_cast<double>(ExactPercentile(sorted, q));
            const double reported = static_cast<double>(histogram.Percentile(q).count());
            EXPECT_LE(std::fabs(reported - exact) / exact, 0.01) << "q " << q;
            // This is the tighter bound, about 0.39 percent, and follows from half the width of a
            // bucket.
            EXPECT_LE(std::fabs(reported - exact) / exact, 1.0 / 256 + 1e-9) << "q " << q;
        }
    }
}

TEST(LatencyHistogram, ThreadsRecordingAtOnceLoseNothing)
{
    CLatencyHistogram histogram;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running.
        threads.emplace_back([&histogram, t] {
            for (int i = 0; i < kPerThread; ++i)
                histogram.Record(nanoseconds(1000 + t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The joins come first, so the counts are final: 8 times 20000 samples, and 1007 as the
    // largest value. An update lost between threads would lower the count.
    EXPECT_EQ(histogram.Count(), static_cast<uint64_t>(kThreads * kPerThread));
    EXPECT_EQ(histogram.Max().count(), 1000 + kThreads - 1);
}

TEST(LatencyHistogram, BinsOfEqualWidthCountEverySampleOnce)
{
    CLatencyHistogram histogram;
    // Without samples there is no maximum to divide into bins, so the list is empty, just as it is
    // for a request of 0 bins.
    EXPECT_TRUE(histogram.Bins(10).empty());
    // 1..1000 microseconds, once each: ten bins of 100 us, about 100 samples each.
    for (int us = 1; us <= 1000; ++us)
        histogram.Record(std::chrono::microseconds(us));
    const std::vector<LatencyBin> bins = histogram.Bins(10);
    ASSERT_EQ(bins.size(), 10u);
    uint64_t total = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        total += bins[i].nCount;
        EXPECT_EQ(bins[i].nUpToNs, (i + 1) * 100000u) << i;
        // A fine bucket is at most 1/128 wide, so a bin edge moves at most a few samples.
        EXPECT_NEAR(static_cast<double>(bins[i].nCount), 100.0, 5.0) << i;
    }
    // The largest sample lies right on the upper edge of the last bin and still has to be counted.
    EXPECT_EQ(total, 1000u);
    EXPECT_TRUE(histogram.Bins(0).empty());

    // Samples of 0 alone still make a bar; the last bin always reaches the maximum.
    CLatencyHistogram zeros;
    zeros.Record(std::chrono::nanoseconds(0));
    zeros.Record(std::chrono::nanoseconds(0));
    const std::vector<LatencyBin> one = zeros.Bins(4);
    // A maximum of 0 gives no width to divide, yet the requested number of bins comes back, with
    // the samples in the first.
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one[0].nCount, 2u);
    EXPECT_GE(one.back().nUpToNs, 0u);
    CLatencyHistogram odd;
    odd.Record(std::chrono::nanoseconds(1001));
    odd.Record(std::chrono::nanoseconds(3));
    const std::vector<LatencyBin> two = odd.Bins(3);
    // The width is rounded up: 1001 / 3 becomes 334. Rounding down to 333 would end the last bin
    // at 999 and leave the largest sample outside.
    EXPECT_EQ(two.back().nUpToNs, 1002u); // 3 bins of 334 ns reach past 1001
    EXPECT_EQ(two.front().nCount + two.back().nCount, 2u);
}

} // namespace
