// Reading rates and durations, checking plans, and the exact schedule of a rate.

#include <gtest/gtest.h>

#include <string>

#include "load/load_plan.h"

namespace {

using namespace std::chrono_literals;

// Feeds texts to the rate and duration parsers and hand-built plans to CheckLoadPlan, row by row,
// then checks RateStartOffset at chosen start numbers. Each row gets fresh output variables, so a
// value left by one row cannot satisfy the next. Accepted texts are compared by value, refused
// ones by their error text.
TEST(LoadPlan, ParsesRates)
{
    struct Row {
        const char* pText;
        bool bParsed;
        uint64_t nCount;
        std::chrono::nanoseconds durPer;
    };
    // A bare number counts per second, and 300/m stays 300 per 60 s instead of being reduced to
    // 5/s. The count must lie from 1 to 1000000.
    const Row rows[] = {
        {"50/s", true, 50, 1s},  {"300/m", true, 300, 60s}, {"7", true, 7, 1s},
        {"1000000/s", true, 1000000, 1s},
        {"0/s", false, 0, 0s},   {"0", false, 0, 0s},       {"1000001/s", false, 0, 0s},
        {"-5/s", false, 0, 0s},  {"5/h", false, 0, 0s},     {"/s", false, 0, 0s},
        {"1.5/s", false, 0, 0s}, {"", false, 0, 0s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pText);
        uint64_t count = 0;
        std::chrono::nanoseconds per{0};
        std::string error;
        ASSERT_EQ(ParseRate(row.pText, count, per, error), row.bParsed);
        if (row.bParsed) {
            EXPECT_EQ(count, row.nCount);
            EXPECT_EQ(per, row.durPer);
        } else {
            EXPECT_NE(error.find(row.pText), std::string::npos) << error;
        }
    }
}

TEST(LoadPlan, ParsesDurations)
{
    struct Row {
        const char* pText;
        bool bParsed;
        std::chrono::nanoseconds durParsed;
    };
    // 8784h is 366 days of 24 hours, the longest accepted. Seconds may have a fraction that comes
    // to whole milliseconds, so 1.5s gives 1500 ms while 0.0001s is refused. Zero is valid at this
    // level.
    const Row rows[] = {
        {"250ms", true, 250ms}, {"30s", true, 30s}, {"2m", true, 2min}, {"1h", true, 1h},
        {"5", true, 5s},        {"0s", true, 0s},
        {"1.5s", true, 1500ms}, {" 5s ", true, 5s}, {"8784h", true, 8784h},
        {"1.5ms", false, 0s},   {"0.0001s", false, 0s}, {"8785h", false, 0s},
        {"s", false, 0s},   {"-1s", false, 0s}, {"10x", false, 0s},
        {"", false, 0s},        {"9999999h", false, 0s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pText);
        std::chrono::nanoseconds duration{0};
        std::string error;
        ASSERT_EQ(ParseLoadDuration(row.pText, duration, error), row.bParsed);
        if (row.bParsed)
            EXPECT_EQ(duration, row.durParsed);
        else
            EXPECT_EQ(error, "duration '" + std::string(row.pText) + "' must be like 250ms, 5s, 2m or 1h");
    }
}

TEST(LoadPlan, ChecksPlans)
{
    struct Row {
        const char* pName;
        LoadPlan plan;
        bool bValid;
    };
    LoadPlan base;
    // Copies the default plan before changing it, so a row differs from a valid plan only by its
    // own edit.
    auto with = [&](auto change) {
        LoadPlan plan = base;
        change(plan);
        return plan;
    };
    // A count of 0 is valid only with a run duration, since otherwise nothing would end the run.
    const Row rows[] = {
        {"default", base, true},
        {"count 0", with([](LoadPlan& p) { p.nCount = 0; }), false},
        {"count 0 with a duration", with([](LoadPlan& p) { p.nCount = 0; p.durRun = 1s; }), true},
        {"concurrency 0", with([](LoadPlan& p) { p.nConcurrency = 0; }), false},
        {"concurrency 10000", with([](LoadPlan& p) { p.nConcurrency = 10000; }), true},
        {"concurrency 10001", with([](LoadPlan& p) { p.nConcurrency = 10001; }), false},
        {"rate and interval",
         with([](LoadPlan& p) { p.nRateCount = 5; p.durInterval = 1ms; }), false},
        {"negative interval", with([](LoadPlan& p) { p.durInterval = -1ms; }), false},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_EQ(CheckLoadPlan(row.plan, error), row.bValid) << row.pName << ": " << error;
    }
}

TEST(LoadPlan, RateScheduleIsExactAndDoesNotDrift)
{
    LoadPlan plan;
    plan.nRateCount = 3;
    plan.durRatePer = 1s;
    // Offsets are cut to whole nanoseconds from the start number. Adding a rounded step of
    // 333333333 ns three times would give 999999999 ns, not 1 s.
    EXPECT_EQ(RateStartOffset(plan, 0), 0ns);
    EXPECT_EQ(RateStartOffset(plan, 1), 333333333ns);
    EXPECT_EQ(RateStartOffset(plan, 2), 666666666ns);
    EXPECT_EQ(RateStartOffset(plan, 3), 1s);
    EXPECT_EQ(RateStartOffset(plan, 3000000), 1000000s);
    plan.nRateCount = 1000000;
    plan.durRatePer = 60s;
    // Multiplying first gives 100000000 * 60e9 = 6e18, still below the signed 64-bit limit of
    // about 9.2e18.
    EXPECT_EQ(RateStartOffset(plan, 100000000), 6000s);
}

} // namespace
