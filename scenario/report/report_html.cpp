/*
 * Builds one self-contained HTML page from the results of one or more runs, with the styles inline
 * and the charts as inline SVG. BuildHtmlReport writes the header with the counts over all runs,
 * then a section per run, in which StepHtml writes a heading for each step and appends the output
 * of every function in kStepParts. A part with nothing to show returns an empty string. The
 * functions share no state and pass HTML up as strings, so text taken from a result has to be
 * escaped where it is inserted.
 */
#include "scenario/report/report_html.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "load/duration_text.h"
#include "scenario/report/report_text.h"
#include "scenario/report/step_text.h"

namespace {

// HTML text and double-quoted attribute values take the same escaping as XML's.
std::string Text(const std::string& text)
{
    return XmlEscapeUtf8(text);
}

// The class names here are repeated as plain strings in the functions below, so a rename has to be
// made in both places.
const char kStyle[] = R"(
body{font:14px/1.45 system-ui,sans-serif;margin:0;color:#1d2430;background:#f4f6f9}
header{background:#1d2430;color:#fff;padding:16px 24px}
header h1{margin:0 0 6px;font-size:20px}
header .meta{color:#b9c2d0;font-size:12px}
.counts{display:flex;gap:10px;margin-top:10px}
.count{padding:4px 10px;border-radius:4px;font-weight:600;background:#39424f;color:#fff}
.count.passed{background:#1f7a3a}.count.failed{background:#b3261e}.count.skipped{background:#6b7280}
main{padding:12px 24px}
section.run{margin:14px 0}
section.run>h2{font-size:16px;margin:8px 0}
.step{background:#fff;border-left:5px solid #9aa3af;border-radius:4px;margin:6px 0;padding:8px 12px;
box-shadow:0 1px 2px rgba(0,0,0,.08)}
.step.passed{border-color:#1f7a3a}.step.failed,.step.error{border-color:#b3261e}.step.skipped{opacity:.65}
.step .head{display:flex;gap:12px;align-items:baseline;flex-wrap:wrap}
.badge{font-size:11px;font-weight:700;text-transform:uppercase;padding:1px 6px;border-radius:3px;color:#fff;
background:#6b7280}
.passed .badge{background:#1f7a3a}.failed .badge,.error .badge{background:#b3261e}
.name{font-weight:600}.time,.place{color:#5b6472;font-size:12px}
.place{font-family:ui-monospace,monospace}
dl.failure{display:grid;grid-template-columns:max-content 1fr;gap:2px 10px;margin:6px 0;
background:#fdecea;padding:6px 10px;border-radius:4px}
dl.failure dt{font-weight:600}dl.failure dd{margin:0;white-space:pre-wrap;font-family:ui-monospace,monospace}
table.figures{border-collapse:collapse;margin:6px 0;font-size:12px}
table.figures td{padding:1px 10px 1px 0}table.figures td.value{text-align:right;font-family:ui-monospace,monospace}
details{margin:4px 0}details pre{background:#f1f3f6;padding:6px;overflow-x:auto;font-size:12px}
svg text{font:11px system-ui,sans-serif;fill:#1d2430}
)";

// The outcome's name doubles as its CSS class, so a step is coloured only if that name matches one
// of the .step rules in kStyle.
const char* OutcomeClass(EStepOutcome outcome)
{
    return StepOutcomeName(outcome);
}

// Uses the time zone of the machine that writes the report. localtime_r fills the local struct
// instead of a static one shared between threads.
std::string LocalTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

// The counts of steps; ids only on the page's own summary (an id names one element of a page).
std::string CountsLine(const std::vector<StepResult>& steps, bool pageSummary)
{
    // Steps that ended in an error are shown as failed: 2 failed and 1 error read "3 failed". The
    // skipped count appears only when it is not zero.
    const ResultCounts counts = CountResults(steps);
    const auto id = [pageSummary](const char* name) {
        return pageSummary ? " id=\"" + std::string(name) + "\"" : std::string();
    };
    std::string html = "<div class=\"counts\">";
    html += "<span class=\"count passed\"" + id("passed") + ">" + std::to_string(counts.nPassed) + " passed</span>";
    html += "<span class=\"count failed\"" + id("failed") + ">" + std::to_string(counts.nFailed + counts.nErrors) +
            " failed</span>";
    if (counts.nSkipped != 0)
        html += "<span class=\"count skipped\"" + id("skipped") + ">" + std::to_string(counts.nSkipped) +
                " skipped</span>";
    html += "<span class=\"count\">" + Text(FormatDuration(counts.durTotal, EDurationStyle::Elapsed)) + "</span>";
    html += "</div>";
    return html;
}

// Each part of a step below its heading is one function of the result; a new kind of detail
// (an HTTP step's request and answer, the faults a step applied, captured values) is one more
// function in kStepParts.
std::string FailurePart(const StepResult& step)
{
    // Only these two outcomes have an expected and a seen text worth showing; a skipped step gets
    // none.
    if (step.eOutcome != EStepOutcome::Failed && step.eOutcome != EStepOutcome::Error)
        return std::string();
    return "<dl class=\"failure\"><dt>expected</dt><dd>" + Text(ExpectedText(step)) + "</dd><dt>seen</dt><dd>" +
           Text(SeenText(step)) + "</dd></dl>";
}

std::string FiguresPart(const StepResult& step)
{
    if (step.vecFigures.empty())
        return std::string();
    std::string html = "<table class=\"figures\">";
    // The unit is added only when a time figure really has a value, so the text for a missing time
    // is not followed by "ms".
    for (const StepFigure& figure : step.vecFigures)
        html += "<tr><td>" + Text(figure.strName) + "</td><td class=\"value\">" + Text(FigureText(figure)) +
                (figure.eUnit == EFigureUnit::Time && figure.optTime ? " ms" : "") + "</td></tr>";
    return html + "</table>";
}

// format must hold exactly one conversion for a double. Output beyond 47 characters is cut off,
// not overrun.
std::string Number(const char* format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Keeps the fraction, where a duration_cast to whole milliseconds would drop it: 1500000 ns gives
// 1.5.
double Milliseconds(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

// A repeated send's latencies as a histogram (bars of equal width from 0 to the maximum), with
// the percentile figures marked on the same axis, so a long tail or a second peak shows at a
// glance.
std::string LatencyHistogramPart(const StepResult& step)
{
    // Returning here also protects the code below, which calls back() and divides by the number of
    // bins.
    if (step.vecLatencyHistogram.empty())
        return std::string();
    // The plot area in SVG units, inside margins for the labels. The image comes to 40 + 480 + 60
    // = 580 wide and 16 + 110 + 34 = 160 high, with the axis at y = 126.
    constexpr double kLeft = 40, kWidth = 480, kTop = 16, kHeight = 110;
    // The last bin's upper end is taken as the maximum, so the bins must come in ascending order.
    // The tiny lower bound avoids a division by zero when that end is 0.
    const double maxMs = std::max(Milliseconds(step.vecLatencyHistogram.back().durUpTo), 1e-6);
    // Starts at 1 so that the heights can be divided by it even if every bin is empty.
    uint64_t tallest = 1;
    for (const StepLatencyBin& bin : step.vecLatencyHistogram)
        tallest = std::max(tallest, bin.nCount);
    // Bars are placed by index, not by durUpTo, so they agree with the axis and the percentile
    // lines only while all bins span the same time.
    const double barWidth = kWidth / static_cast<double>(step.vecLatencyHistogram.size());
    // Maps a latency to its place on the axis: with a maximum of 200 ms, 50 ms lands at 40 + 0.25
    // * 480 = 160. A value above the maximum is drawn at the right end.
    const auto x = [&](double ms) { return kLeft + std::min(ms, maxMs) / maxMs * kWidth; };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"histogram\" role=\"img\" width=\"" +
                      Number("%.0f", kLeft + kWidth + 60) + "\" height=\"" + Number("%.0f", kTop + kHeight + 34) +
                      "\"><title>latency histogram</title>";
    svg += "<text x=\"0\" y=\"11\">alarms by latency</text>";
    double left = 0;
    for (const StepLatencyBin& bin : step.vecLatencyHistogram) {
        // The tallest bin fills the full 110 units. A bin of 5 where the tallest holds 20 is 27.5
        // high and, since SVG's y grows downwards, starts at 126 - 27.5 = 98.5.
        const double height = static_cast<double>(bin.nCount) / static_cast<double>(tallest) * kHeight;
        if (bin.nCount != 0)
            svg += "<rect class=\"bin\" x=\"" + Number("%.1f", kLeft + left) + "\" y=\"" +
                   Number("%.1f", kTop + kHeight - height) + "\" width=\"" + Number("%.1f", barWidth - 1) +
                   "\" height=\"" + Number("%.1f", height) + "\" fill=\"#3b6fb6\"><title>" +
                   std::to_string(bin.nCount) + " alarms up to " + Number("%.3f", Milliseconds(bin.durUpTo)) +
                   " ms</title></rect>";
        // Moves on for an empty bin too, so that its gap stays visible and later bars keep their
        // place.
        left += barWidth;
    }
    const double axis = kTop + kHeight;
    svg += "<line x1=\"" + Number("%.0f", kLeft) + "\" y1=\"" + Number("%.0f", axis) + "\" x2=\"" +
           Number("%.0f", kLeft + kWidth) + "\" y2=\"" + Number("%.0f", axis) + "\" stroke=\"#5b6472\"/>";
    svg += "<text x=\"" + Number("%.0f", kLeft) + "\" y=\"" + Number("%.0f", axis + 14) + "\">0</text>";
    svg += "<text x=\"" + Number("%.0f", kLeft + kWidth - 30) + "\" y=\"" + Number("%.0f", axis + 14) + "\">" +
           Number("%.3f ms", maxMs) + "</text>";
    svg += "<text x=\"0\" y=\"" + Number("%.0f", kTop + 10) + "\">" + std::to_string(tallest) + "</text>";
    // Counts the labels drawn so far. Each goes 12 units lower than the one before (y = 26, 38,
    // 50), so percentiles that lie close together stay readable.
    int row = 0;
    for (const StepFigure& figure : step.vecFigures) {
        // The figures are found by their exact names. Renaming one where it is produced makes its
        // line vanish from the chart without any error.
        if ((figure.strName != "p50_ms" && figure.strName != "p90_ms" && figure.strName != "p99_ms") ||
            !figure.optTime)
            continue;
        const double at = x(Milliseconds(*figure.optTime));
        svg += "<line x1=\"" + Number("%.1f", at) + "\" y1=\"" + Number("%.0f", kTop) + "\" x2=\"" +
               Number("%.1f", at) + "\" y2=\"" + Number("%.0f", axis) +
               "\" stroke=\"#b3261e\" stroke-dasharray=\"3 2\"/>";
        // Cutting three characters removes "_ms" and leaves "p50"; this holds because the test
        // above lets only such names through.
        svg += "<text x=\"" + Number("%.1f", at + 3) + "\" y=\"" + Number("%.0f", kTop + 10 + 12 * row++) +
               "\">" + Text(figure.strName.substr(0, figure.strName.size() - 3)) + "</text>";
    }
    svg += "<text x=\"" + Number("%.0f", kLeft + kWidth / 2 - 30) + "\" y=\"" + Number("%.0f", axis + 28) +
           "\">latency</text>";
    return svg + "</svg>";
}

std::string LogPart(const StepResult& step)
{
    // Both are tested, so a step whose lines were all dropped still gets the note about them. The
    // heading counts only the lines that were kept.
    if (step.vecLogLines.empty() && step.nDroppedLogLines == 0)
        return std::string();
    std::string text;
    for (const std::string& line : step.vecLogLines)
        text += Text(line) + "\n";
    if (step.nDroppedLogLines != 0)
        text += "(" + std::to_string(step.nDroppedLogLines) + " more log lines left out)\n";
    return "<details><summary>" + std::to_string(step.vecLogLines.size()) + " log lines</summary><pre>" + text +
           "</pre></details>";
}

std::string CapturesPart(const StepResult& step)
{
    if (step.vecCaptures.empty())
        return std::string();
    std::string html = "<table class=\"figures\"><tr><td colspan=\"2\">captured</td></tr>";
    // Shown as "${NAME}", the way a scenario refers to the captured value.
    for (const CapturedValue& value : step.vecCaptures)
        html += "<tr><td>${" + Text(value.strName) + "}</td><td class=\"value\">" + Text(value.strValue) +
                "</td></tr>";
    return html + "</table>";
}

// The faults a step applied, with the seed that repeats them.
std::string FaultsPart(const StepResult& step)
{
    if (step.vecFaults.empty())
        return std::string();
    std::string html = "<table class=\"figures\"><tr><td colspan=\"2\">faults (seed " +
                       std::to_string(step.nFaultSeed) + ")</td></tr>";
    for (const StepFault& fault : step.vecFaults)
        html += "<tr><td>" + Text(fault.strFault) + "</td><td class=\"value\">" +
                std::to_string(fault.nMessages) + (fault.nMessages == 1 ? " message" : " messages") +
                "</td></tr>";
    return html + "</table>";
}

// Text for a <pre>: each line escaped on its own, so its line ends stay line ends (CR LF as LF).
std::string PreText(const std::string& text)
{
    std::string html;
    size_t start = 0;
    // <= lets a text that ends in a line end run once more for the empty rest, where substr at
    // size() is still valid. The text "a\r\nb" comes out as "a\nb", and an empty text stays empty.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Drops the CR before the line is escaped, so it never reaches Text as a character of the
        // line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        html += Text(line);
        if (last)
            break;
        html += '\n';
        start = end + 1;
    }
    return html;
}

// The last request and answer of an HTTP step, folded away like the log; the texts were
// redacted before they reached the result, so no credential can show here.
std::string HttpExchangePart(const StepResult& step)
{
    if (!step.optHttp)
        return std::string();
    const HttpExchangeSummary& http = *step.optHttp;
    // A status of 0 stands for no answer, and the answer part below is then left out as well.
    std::string summary = http.nStatus != 0 ? "HTTP " + std::to_string(http.nStatus) : std::string("no answer");
    if (http.nAttempts > 1)
        summary += ", " + std::to_string(http.nAttempts) + " attempts";
    // The text is put together unescaped and goes through PreText once at the end; escaping a
    // piece here would escape it twice.
    std::string text = http.strRequestHead;
    // The request body is represented by its size alone.
    if (http.nRequestBodyBytes != 0)
        text += "(" + std::to_string(http.nRequestBodyBytes) + " bytes of body)\n";
    if (http.nStatus != 0) {
        text += "\n" + http.strAnswerHead + "\n" + http.strAnswerBody;
        // The kept body may be shorter than the one received: of 5000 bytes with 4096 kept, "904
        // more bytes" is noted. The test also keeps the subtraction from going below zero.
        if (http.nAnswerBodyBytes > http.strAnswerBody.size())
            text += "\n(" + std::to_string(http.nAnswerBodyBytes - http.strAnswerBody.size()) + " more bytes)";
    }
    return "<details><summary>last request and answer: " + Text(summary) + "</summary><pre>" + PreText(text) +
           "</pre></details>";
}

using StepPart = std::string (*)(const StepResult&);
// The order here is the order on the page: the reason for a failure comes first and the long
// foldable texts last.
const StepPart kStepParts[] = {&FailurePart,  &FiguresPart,      &LatencyHistogramPart, &FaultsPart,
                               &CapturesPart, &HttpExchangePart, &LogPart};

std::string StepHtml(const StepResult& step)
{
    std::string html = "<div class=\"step " + std::string(OutcomeClass(step.eOutcome)) + "\"><div class=\"head\">";
    html += "<span class=\"badge\">" + std::string(StepOutcomeName(step.eOutcome)) + "</span>";
    html += "<span class=\"name\">" + Text(step.strName) + "</span>";
    html += "<span class=\"time\">" + Text(FormatDuration(step.durStep, EDurationStyle::Elapsed)) + "</span>";
    // A step without a line number gets no place, as FILE:0 would point nowhere.
    if (step.nLine > 0)
        html += "<span class=\"place\">" + Text(step.strFile + ":" + std::to_string(step.nLine)) + "</span>";
    html += "</div>";
    for (StepPart part : kStepParts)
        html += part(step);
    return html + "</div>\n";
}

} // namespace

std::string BuildHtmlReport(const std::vector<ScenarioResult>& runs)
{
    // The steps of all runs are copied into one list because CountsLine takes a single vector; the
    // header then totals every row.
    std::vector<StepResult> allSteps;
    for (const ScenarioResult& run : runs)
        allSteps.insert(allSteps.end(), run.vecSteps.begin(), run.vecSteps.end());
    // Name, file and start time come from the first run and stand for the whole page. Without runs
    // the title is "scenario", the line below it is left out and the counts are zero.
    const std::string name = runs.empty() ? std::string("scenario") : runs.front().strName;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\">"
                       "<title>" + Text(name) + " - Kestrune scenario report</title><style>" +
                       kStyle + "</style></head>\n<body><header><h1>" + Text(name) + "</h1>";
    // nDataRow is 0 for a run that does not come from a data table, so a single plain run shows no
    // row count.
    if (!runs.empty())
        html += "<div class=\"meta\">" + Text(runs.front().strFile) + " &middot; started " +
                Text(LocalTime(runs.front().tpStarted)) +
                (runs.size() > 1 || runs.front().nDataRow != 0 ? " &middot; " + std::to_string(runs.size()) + " rows"
                                                              : std::string()) + "</div>";
    html += CountsLine(allSteps, true) + "</header>\n<main>\n";
    for (const ScenarioResult& run : runs) {
        html += "<section class=\"run\">";
        // A data table row is a section of its own, headed by its number and first value.
        if (run.nDataRow != 0)
            html += "<h2>" + Text(RunSuiteName(run)) + "</h2>" + CountsLine(run.vecSteps, false);
        html += "\n";
        for (const StepResult& step : run.vecSteps)
            html += StepHtml(step);
        html += "</section>\n";
    }
    return html + "</main></body></html>\n";
}
