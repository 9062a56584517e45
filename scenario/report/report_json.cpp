#include "scenario/report/report_json.h"

#include "load/duration_text.h"
#include "scenario/report/report_text.h"
#include "scenario/report/step_text.h"

namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + JsonEscape(text) + "\"";
}

std::string Milliseconds(std::chrono::nanoseconds duration)
{
    return FormatDuration(duration, EDurationStyle::MillisecondsNumber);
}

} // namespace

std::string BuildJsonLinesReport(const ScenarioResult& result)
{
    std::string out;
    // A run over a table's row says which row, so a script can group the lines by it.
    const std::string row = result.nDataRow == 0 ? std::string()
                                                 : ",\"row\":" + std::to_string(result.nDataRow);
    for (const StepResult& step : result.vecSteps) {
        std::string line = "{\"suite\":" + Quoted(result.strName) + row + ",\"name\":" + Quoted(step.strName) +
                           ",\"kind\":" + Quoted(step.strKind) +
                           ",\"result\":" + Quoted(StepOutcomeName(step.eOutcome)) +
                           ",\"duration_ms\":" + Milliseconds(step.durStep) +
                           ",\"expected\":" + Quoted(ExpectedText(step)) +
                           ",\"seen\":" + Quoted(SeenText(step)) +
                           ",\"failure_type\":" + Quoted(step.strFailureType) + ",\"log\":[";
        for (size_t i = 0; i < step.vecLogLines.size(); ++i)
            line += (i == 0 ? "" : ",") + Quoted(step.vecLogLines[i]);
        line += "],\"log_lines_left_out\":" + std::to_string(step.nDroppedLogLines) + ",\"figures\":{";
        // Figures are numbers a script can compare: rates as fractions, times in milliseconds.
        for (size_t i = 0; i < step.vecFigures.size(); ++i)
            line += (i == 0 ? "" : ",") + Quoted(step.vecFigures[i].strName) + ":" +
                    FigureJson(step.vecFigures[i]);
        line += "}";
        // Only a step that applied faults says so, so a run without faults reads as ever.
        if (!step.vecFaults.empty()) {
            line += ",\"faults\":[";
            for (size_t i = 0; i < step.vecFaults.size(); ++i)
                line += std::string(i == 0 ? "" : ",") + "{\"fault\":" + Quoted(step.vecFaults[i].strFault) +
                        ",\"messages\":" + std::to_string(step.vecFaults[i].nMessages) + "}";
            line += "],\"fault_seed\":" + std::to_string(step.nFaultSeed);
        }
        // Where the step is written, for a script that points back at the file.
        if (step.nLine > 0)
            line += ",\"file\":" + Quoted(step.strFile) + ",\"line\":" + std::to_string(step.nLine);
        line += "}\n";
        out += line;
    }
    return out;
}

std::string BuildJsonLinesReport(const std::vector<ScenarioResult>& runs)
{
    std::string out;
    for (const ScenarioResult& run : runs)
        out += BuildJsonLinesReport(run);
    return out;
}
