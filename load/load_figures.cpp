/*
 * Turns the figures of a load run into text: a report of several lines and a one-line progress
 * note. Both only read the LoadFigures they are given, and both pass alarm latencies through
 * SuccessFigure, so they agree on when a dash stands in for a number. Flags in the figures decide
 * which optional parts of the report appear.
 */
#include "load/load_figures.h"

#include "config/format.h"
#include "load/duration_text.h"

// A fraction from 0 to 1, such as 0.75 for 3 of 4. With nothing finished it is 1.0, which also
// avoids dividing by zero.
double LoadFigures::SuccessRate() const
{
    return nFinished == 0 ? 1.0 : static_cast<double>(nSucceeded) / static_cast<double>(nFinished);
}

// Takes a value already in percent and does not scale it: 0.75 prints as "0.75%", 75 as "75.00%".
std::string FormatPercent(double percent)
{
    return FormatString("%.2f%%", percent);
}

namespace {

// A figure of the succeeded alarms: "-" while there are none, so no one reads 0 ms as fast.
std::string SuccessFigure(const LoadFigures& figures, std::chrono::nanoseconds value)
{
    return figures.nSucceeded == 0 ? std::string("-") : FormatDuration(value, EDurationStyle::Milliseconds);
}

// "p50 A, p90 B, p99 C, max D".
std::string FormatPercentiles(const LoadFigures& figures, std::chrono::nanoseconds p50,
                              std::chrono::nanoseconds p90, std::chrono::nanoseconds p99,
                              std::chrono::nanoseconds max)
{
    // One count, nSucceeded, decides all four figures, so they are either all dashes or all
    // durations.
    return "p50 " + SuccessFigure(figures, p50) + ", p90 " + SuccessFigure(figures, p90) +
           ", p99 " + SuccessFigure(figures, p99) + ", max " + SuccessFigure(figures, max);
}

} // namespace

// Each line after the first brings its own leading newline, so a part left out leaves no blank
// line and the text ends without a newline.
std::string FormatLoadFigures(const LoadFigures& figures)
{
    std::string text = FormatString("alarms: %llu started, %llu succeeded, %llu failed",
                                    static_cast<unsigned long long>(figures.nStarted),
                                    static_cast<unsigned long long>(figures.nSucceeded),
                                    static_cast<unsigned long long>(figures.nFailed));
    if (!figures.vecFailures.empty()) {
        text += " (";
        for (size_t i = 0; i < figures.vecFailures.size(); ++i) {
            if (i > 0)
                text += ", ";
            // The reason is passed as an argument, not as the format, so a percent sign in it is
            // printed as it is.
            text += FormatString("%s: %llu", figures.vecFailures[i].strReason.c_str(),
                                 static_cast<unsigned long long>(figures.vecFailures[i].nCount));
        }
        text += ")";
    }
    // Still on the alarms line, after any list of reasons.
    if (figures.bStopped)
        text += " (stopped)";
    // The elapsed count is taken as nanoseconds: 1500000000 prints as "1.500 s".
    text += FormatString("\nrate: %.1f/s over %.3f s", figures.nAchievedRate,
                         static_cast<double>(figures.durElapsed.count()) / 1e9);
    text += "\nlatency: " + FormatPercentiles(figures, figures.durLatencyP50, figures.durLatencyP90,
                                              figures.durLatencyP99, figures.durLatencyMax);
    // The dash here too depends on succeeded alarms, not on how many exchanges were measured.
    if (figures.bAnswerLatency)
        text += "\nexchange: " + FormatPercentiles(figures, figures.durExchangeP50,
                                                   figures.durExchangeP90, figures.durExchangeP99,
                                                   figures.durExchangeMax);
    // Lateness skips SuccessFigure, so it is shown even when no alarm succeeded.
    if (figures.bRate) {
        text += FormatString("\nlate starts: %llu (start lateness p50 ",
                             static_cast<unsigned long long>(figures.nLateStarts)) +
                FormatDuration(figures.durLatenessP50, EDurationStyle::Milliseconds) + ", p99 " +
                FormatDuration(figures.durLatenessP99, EDurationStyle::Milliseconds) + ", max " +
                FormatDuration(figures.durLatenessMax, EDurationStyle::Milliseconds) + ")";
    }
    return text;
}

// With 50 of 200 finished, a rate of 12.5, 50 failed and none succeeded: "50/200 done, 12.5/s, 50
// failed, p99 -". A planned count of 0 drops the "/200".
std::string FormatLoadProgress(const LoadFigures& figures)
{
    std::string done = FormatString("%llu", static_cast<unsigned long long>(figures.nFinished));
    if (figures.nPlanned > 0)
        done += FormatString("/%llu", static_cast<unsigned long long>(figures.nPlanned));
    // The temporary string behind the last c_str() lives until the whole call has returned, so the
    // pointer stays valid while formatting.
    return FormatString("%s done, %.1f/s, %llu failed, p99 %s", done.c_str(), figures.nAchievedRate,
                        static_cast<unsigned long long>(figures.nFailed),
                        SuccessFigure(figures, figures.durLatencyP99).c_str());
}
