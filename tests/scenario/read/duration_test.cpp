// Durations as scenario files write them, bounded by a day.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scenario/read/duration.h"

namespace {

using std::chrono::milliseconds;

// Checks the reading and the writing of durations against each other. The parameterized test runs
// ParseDuration over a table of texts and looks at both the verdict and the output value. The
// later tests go the other way through FormatDuration: first its default form, whose text must
// parse back to the same milliseconds, then a table of explicit styles compared byte for byte.
struct DurationCase {
    const char* pText;
    bool bValid;
    // Read only when bValid is true; the refused rows carry 0 as a filler.
    long long nMilliseconds;
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, ParsesOrRefuses)
{
    const DurationCase& c = GetParam();
    // No row expects -7, so the value shows whether a refused text still wrote to the output.
    milliseconds value{-7};
    EXPECT_EQ(ParseDuration(c.pText, value), c.bValid) << "'" << c.pText << "'";
    EXPECT_EQ(value.count(), c.bValid ? c.nMilliseconds : -7) << "'" << c.pText << "' (unchanged when refused)";
}

// A number without a unit counts as seconds, so "0.25" is 250 ms. A fraction must come out in
// whole milliseconds: "1.5000s" is 1500, but "0.0001s" and "1.5ms" are refused. The day's bound is
// inclusive: 1440m is 86400000 ms and passes, 1441m does not. Blanks may surround the text but not
// split number and unit, and units are lower case.
INSTANTIATE_TEST_SUITE_P(
    Table, DurationTest,
    ::testing::Values(DurationCase{"250ms", true, 250}, DurationCase{"0ms", true, 0},
                      DurationCase{"5s", true, 5000}, DurationCase{"2m", true, 120000},
                      DurationCase{"5", true, 5000}, DurationCase{"0", true, 0},
                      DurationCase{"1.5s", true, 1500}, DurationCase{"0.25", true, 250},
                      DurationCase{"0.001s", true, 1}, DurationCase{"1.5000s", true, 1500},
                      DurationCase{" 3s ", true, 3000}, DurationCase{"24h", true, 86400000},
                      DurationCase{"1.5h", true, 5400000}, DurationCase{"25h", false, 0},
                      DurationCase{"2H", false, 0}, DurationCase{"h", false, 0},
                      DurationCase{"1440m", true, 86400000}, DurationCase{"1441m", false, 0},
                      DurationCase{"86400001ms", false, 0}, DurationCase{"0.0001s", false, 0},
                      DurationCase{"1.5ms", false, 0}, DurationCase{"-1s", false, 0},
                      DurationCase{"+1s", false, 0}, DurationCase{"", false, 0},
                      DurationCase{"s", false, 0}, DurationCase{"ms", false, 0},
                      DurationCase{"5 s", false, 0}, DurationCase{"5sec", false, 0},
                      DurationCase{"1.", false, 0}, DurationCase{".5", false, 0},
                      DurationCase{"99999999999999999999999s", false, 0},
                      DurationCase{"5S", false, 0}, DurationCase{"1e3", false, 0}));

TEST(Duration, FormatReadsBack)
{
    for (const long long ms : {0LL, 1LL, 250LL, 1000LL, 1500LL, 60000LL, 90000LL, 86400000LL}) {
        const std::string text = FormatDuration(milliseconds(ms));
        // Starting from -1 makes the 0 ms round trip prove that the parser stored a value.
        milliseconds back{-1};
        ASSERT_TRUE(ParseDuration(text, back)) << text;
        EXPECT_EQ(back.count(), ms) << text;
    }
    // The loop above accepts any spelling that reads back, so these lines pin the unit: 120000 ms
    // is written in minutes, not as 120s.
    EXPECT_EQ(FormatDuration(milliseconds(250)), "250ms");
    EXPECT_EQ(FormatDuration(milliseconds(5000)), "5s");
    EXPECT_EQ(FormatDuration(milliseconds(120000)), "2m");
}

// The one duration formatter writes what each report and message always showed: a console line's
// "(12 ms)", JUnit's time="0.012", a figure's "1.203 ms", a JSON number.
TEST(Duration, EachStyleWritesTheBytesItsReadersExpect)
{
    using std::chrono::nanoseconds;
    struct StyleCase {
        long long nNanoseconds;
        EDurationStyle eStyle;
        const char* pText;
    };
    // The rows for Typed, Milliseconds and Seconds cut digits off instead of rounding: 12999999 ns
    // is 12.999999 ms and gives "0.012", not "0.013". Elapsed changes its unit between its rows,
    // from "999 ms" at 999.4 ms to "1.25 s" at 1.25 s.
    const StyleCase cases[] = {
        {1500000000, EDurationStyle::Typed, "1500ms"},
        {1999999, EDurationStyle::Typed, "1ms"}, // whole milliseconds, the rest cut off
        {1203456, EDurationStyle::Milliseconds, "1.203 ms"},
        {0, EDurationStyle::Milliseconds, "0.000 ms"},
        {1203456, EDurationStyle::MillisecondsNumber, "1.203"},
        {12400000, EDurationStyle::Elapsed, "12 ms"},
        {999400000, EDurationStyle::Elapsed, "999 ms"},
        {1250000000, EDurationStyle::Elapsed, "1.25 s"},
        {12999999, EDurationStyle::Seconds, "0.012"},
        {61005000000, EDurationStyle::Seconds, "61.005"},
    };
    // The failure text names the style as well, because 1203456 ns appears in two rows.
    for (const StyleCase& c : cases)
        EXPECT_EQ(FormatDuration(nanoseconds(c.nNanoseconds), c.eStyle), c.pText)
            << c.nNanoseconds << " ns in style " << static_cast<int>(c.eStyle);
}

} // namespace
