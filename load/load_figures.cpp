#include "load/load_figures.h"

#include "config/format.h"

double LoadFigures::SuccessRate() const
{
    return nFinished == 0 ? 1.0 : static_cast<double>(nSucceeded) / static_cast<double>(nFinished);
}

std::string FormatMilliseconds(std::chrono::nanoseconds value)
{
    return FormatString("%.3f ms", static_cast<double>(value.count()) / 1e6);
}

std::string FormatLoadFigures(const LoadFigures& figures)
{
    std::string text = FormatString("alarms: %llu started, %llu succeeded, %llu failed",
                                    static_cast<unsigned long long>(figures.nStarted),
                                    static_cast<unsigned long long>(figures.nSucceeded),
                                    static_cast<unsigned long long>(figures.nFailed));
    if (!figures.failures.empty()) {
        text += " (";
        for (size_t i = 0; i < figures.failures.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += FormatString("%s: %llu", figures.failures[i].strReason.c_str(),
                                 static_cast<unsigned long long>(figures.failures[i].nCount));
        }
        text += ")";
    }
    if (figures.bStopped)
        text += " (stopped)";
    text += FormatString("\nrate: %.1f/s over %.3f s", figures.dAchievedRate,
                         static_cast<double>(figures.elapsed.count()) / 1e9);
    text += "\nlatency: p50 " + FormatMilliseconds(figures.latencyP50) + ", p90 " +
            FormatMilliseconds(figures.latencyP90) + ", p99 " +
            FormatMilliseconds(figures.latencyP99) + ", max " +
            FormatMilliseconds(figures.latencyMax);
    if (figures.bRate) {
        text += FormatString("\nlate starts: %llu (start lateness p50 ",
                             static_cast<unsigned long long>(figures.nLateStarts)) +
                FormatMilliseconds(figures.latenessP50) + ", p99 " +
                FormatMilliseconds(figures.latenessP99) + ", max " +
                FormatMilliseconds(figures.latenessMax) + ")";
    }
    return text;
}

std::string FormatLoadProgress(const LoadFigures& figures)
{
    std::string done = FormatString("%llu", static_cast<unsigned long long>(figures.nFinished));
    if (figures.nPlanned > 0)
        done += FormatString("/%llu", static_cast<unsigned long long>(figures.nPlanned));
    return FormatString("%s done, %.1f/s, %llu failed, p99 %s", done.c_str(), figures.dAchievedRate,
                        static_cast<unsigned long long>(figures.nFailed),
                        FormatMilliseconds(figures.latencyP99).c_str());
}
