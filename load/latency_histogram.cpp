/*
 * Counts durations in a fixed table of atomic buckets and derives percentiles and chart bars from
 * that table alone. Record touches a bucket, the count and the maximum in separate relaxed steps,
 * so a reader may briefly see them out of step and has to cope. BucketOf and BucketMiddle must
 * stay inverse to each other: the first picks the slot, the second turns it back into a duration.
 */
#include "load/latency_histogram.h"

#include <algorithm>

#include <bit>
#include <cmath>

namespace {

// Values below this are their own bucket.
constexpr uint64_t kExactLimit = CLatencyHistogram::kSubBuckets * 2;

} // namespace

CLatencyHistogram::CLatencyHistogram()
{
    for (std::atomic<uint64_t>& count : m_vecCounts)
        count.store(0, std::memory_order_relaxed);
}

size_t CLatencyHistogram::BucketOf(uint64_t value)
{
    // Also keeps the shift below from going negative, which values under 128 would cause.
    if (value < kExactLimit)
        return static_cast<size_t>(value);
    int top = 63 - std::countl_zero(value);
    // Clamping to 2^48 - 1 gives shift 40 and sub 127, so bucket 41 * 128 + 127 = 5375, the last
    // of the 5376.
    if (top > kTopBit) {
        top = kTopBit;
        value = (uint64_t{1} << (kTopBit + 1)) - 1;
    }
    // Keeps the top eight bits; the leading one is always set, so subtracting 128 leaves 0 to 127.
    // For 1000: top 9, shift 2, sub 250 - 128 = 122, bucket 3 * 128 + 122 = 506. 256 lands in
    // bucket 256, so the numbering continues without a gap.
    const int shift = top - kSubBucketBits;
    const uint64_t sub = (value >> shift) - kSubBuckets;
    return static_cast<size_t>((static_cast<uint64_t>(shift) + 1) * kSubBuckets + sub);
}

uint64_t CLatencyHistogram::BucketMiddle(size_t bucket)
{
    if (bucket < kExactLimit)
        return bucket;
    // Undoes BucketOf: bucket 506 gives shift 2 and low 250 << 2 = 1000, covering 1000 to 1003,
    // with 1002 as its middle.
    const int shift = static_cast<int>(bucket / kSubBuckets) - 1;
    const uint64_t low = ((bucket % kSubBuckets) + kSubBuckets) << shift;
    return low + ((uint64_t{1} << shift) >> 1);
}

void CLatencyHistogram::Record(std::chrono::nanoseconds value)
{
    const uint64_t ns = value.count() > 0 ? static_cast<uint64_t>(value.count()) : 0;
    m_vecCounts[BucketOf(ns)].fetch_add(1, std::memory_order_relaxed);
    m_nCount.fetch_add(1, std::memory_order_relaxed);
    uint64_t seen = m_nMax.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this value is stored or another thread
    // has stored one at least as large.
    while (ns > seen && !m_nMax.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
}

std::chrono::nanoseconds CLatencyHistogram::Max() const
{
    return std::chrono::nanoseconds(static_cast<int64_t>(m_nMax.load(std::memory_order_relaxed)));
}

std::chrono::nanoseconds CLatencyHistogram::Percentile(double q) const
{
    // The buckets themselves are the count, so a total taken first can never exceed them.
    uint64_t total = 0;
    for (const std::atomic<uint64_t>& count : m_vecCounts)
        total += count.load(std::memory_order_relaxed);
    if (total == 0)
        return std::chrono::nanoseconds(0);
    const uint64_t max = m_nMax.load(std::memory_order_relaxed);
    if (q >= 1.0)
        return std::chrono::nanoseconds(static_cast<int64_t>(max));
    // Nearest rank, counted from 1: with 5 samples, q 0.5 gives ceil(2.5) = 3, the third smallest.
    // A q of 0 or less gives rank 1, the smallest.
    const double wanted = std::ceil((q > 0.0 ? q : 0.0) * static_cast<double>(total));
    const uint64_t rank = wanted < 1.0 ? 1 : static_cast<uint64_t>(wanted);
    uint64_t seen = 0;
    for (size_t bucket = 0; bucket < kBucketCount; ++bucket) {
        seen += m_vecCounts[bucket].load(std::memory_order_relaxed);
        if (seen >= rank) {
            // max can still be 0 here when a sample is in its bucket but Record has not stored the
            // maximum yet; the middle is then used uncapped.
            const uint64_t middle = BucketMiddle(bucket);
            // The middle of the top bucket may lie above the largest sample.
            return std::chrono::nanoseconds(static_cast<int64_t>(middle < max || max == 0 ? middle : max));
        }
    }
    return std::chrono::nanoseconds(static_cast<int64_t>(max));
}

std::vector<LatencyBin> CLatencyHistogram::Bins(size_t binCount) const
{
    const uint64_t max = m_nMax.load(std::memory_order_relaxed);
    uint64_t total = 0;
    for (const std::atomic<uint64_t>& count : m_vecCounts)
        total += count.load(std::memory_order_relaxed);
    if (binCount == 0 || total == 0)
        return {};
    // At least 1 ns wide, so samples of 0 alone still make one bar.
    const uint64_t width = std::max<uint64_t>(1, (max + binCount - 1) / binCount);
    std::vector<LatencyBin> bins(binCount);
    for (size_t i = 0; i < binCount; ++i)
        bins[i].nUpToNs = i + 1 == binCount ? std::max(max, width * binCount) : width * (i + 1);
    for (size_t bucket = 0; bucket < kBucketCount; ++bucket) {
        const uint64_t count = m_vecCounts[bucket].load(std::memory_order_relaxed);
        if (count == 0)
            continue;
        const uint64_t middle = std::min(BucketMiddle(bucket), max);
        // Bounds are inclusive, hence the minus 1: with a maximum of 1000 and 4 bins the width is
        // 250, so 250 goes to bin 0 and 251 to bin 1. Zero is kept apart because subtracting 1
        // would wrap.
        const size_t bin = std::min<uint64_t>(middle == 0 ? 0 : (middle - 1) / width, binCount - 1);
        bins[bin].nCount += count;
    }
    return bins;
}
