/*
 * Turns scenario runs into one JUnit XML string, built by appending and returned whole, with no
 * state kept between calls. The overload for a list does the work and the one for a single run
 * wraps its argument for it. Each run becomes a suite and each step a test case, which takes its
 * wording from step_text and its figures and escaping from report_text. Step times are cut to
 * milliseconds before they are shown or summed, so totals and parts agree. Text from a run reaches
 * the XML through Attribute or XmlEscapeUtf8, and a new element must go the same way.
 */
#include "scenario/report/report_junit.h"

#include <ctime>

#include "load/duration_text.h"
#include "scenario/report/report_text.h"
#include "scenario/report/step_text.h"

namespace {

// The value is escaped but the name is written as it stands, so pass a literal that is a valid XML
// name. The leading space lets calls be chained straight after an element name.
std::string Attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + XmlEscapeUtf8(value) + "\"";
}

// Local time as ISO 8601 without a zone, the form JUnit's timestamp attribute takes.
std::string IsoTimestamp(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // Fills the caller's own struct; plain localtime may share one static buffer between threads.
    localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

// A step's time truncated to milliseconds, so the suite's time is exactly the sum of the
// times its test cases show.
std::chrono::milliseconds ShownTime(const StepResult& step)
{
    // Two steps of 1.6 ms show 1 ms each and add up to 2 ms; summing the full times first would
    // give 3.2 ms, which the shown parts do not add up to.
    return std::chrono::duration_cast<std::chrono::milliseconds>(step.durStep);
}

std::string SystemOut(const StepResult& step)
{
    // A step that kept no lines but dropped some still gets the element, so the loss stays
    // visible.
    if (step.vecLogLines.empty() && step.nDroppedLogLines == 0)
        return std::string();
    std::string text;
    for (const std::string& line : step.vecLogLines)
        text += line + "\n";
    if (step.nDroppedLogLines != 0)
        text += "(" + std::to_string(step.nDroppedLogLines) + " more log lines left out)\n";
    return "      <system-out>" + XmlEscapeUtf8(text) + "</system-out>\n";
}

std::string TestCase(const std::string& suite, const StepResult& step)
{
    std::string xml = "    <testcase" + Attribute("name", step.strName) +
                      Attribute("classname", suite) +
                      Attribute("time", FormatDuration(ShownTime(step), EDurationStyle::Seconds));
    // As pytest writes them, so a CI server links a failure to the step's line.
    if (step.nLine > 0)
        xml += Attribute("file", step.strFile) + Attribute("line", std::to_string(step.nLine));
    xml += ">\n";
    // Figures and faults share one wrapper, so it is opened when either list has an entry.
    if (!step.vecFigures.empty() || !step.vecFaults.empty()) {
        xml += "      <properties>\n";
        for (const StepFigure& figure : step.vecFigures)
            xml += "        <property" + Attribute("name", figure.strName) +
                   Attribute("value", FigureText(figure)) + "/>\n";
        // One property per fault applied; a CI server shows them beside the figures.
        for (const StepFault& fault : step.vecFaults)
            xml += "        <property" + Attribute("name", "fault") +
                   Attribute("value", fault.strFault + " (" + std::to_string(fault.nMessages) +
                                          (fault.nMessages == 1 ? " message)" : " messages)")) +
                   "/>\n";
        // The seed belongs to the step and not to one fault, so it is written once, after the
        // faults.
        if (!step.vecFaults.empty())
            xml += "        <property" + Attribute("name", "fault_seed") +
                   Attribute("value", std::to_string(step.nFaultSeed)) + "/>\n";
        xml += "      </properties>\n";
    }
    const std::string expected = ExpectedText(step);
    const std::string seen = SeenText(step);
    const std::string detail = "expected: " + expected + "\nseen: " + seen;
    const std::string message = "expected " + expected + "; seen " + seen;
    // A passed step gets no child element, which is how JUnit marks success. A failure carries
    // both texts in its message, an error keeps the expected text for the body, and a skipped step
    // gives just what was seen.
    switch (step.eOutcome) {
    case EStepOutcome::Passed:
        break;
    case EStepOutcome::Failed:
        xml += "      <failure" + Attribute("message", message) +
               Attribute("type", step.strFailureType) + ">" + XmlEscapeUtf8(detail) + "</failure>\n";
        break;
    case EStepOutcome::Error:
        xml += "      <error" + Attribute("message", seen) +
               Attribute("type", step.strFailureType) + ">" + XmlEscapeUtf8(detail) + "</error>\n";
        break;
    case EStepOutcome::Skipped:
        xml += "      <skipped" + Attribute("message", seen) + "/>\n";
        break;
    }
    xml += SystemOut(step);
    xml += "    </testcase>\n";
    return xml;
}

std::string Totals(const std::vector<StepResult>& steps)
{
    const ResultCounts counts = CountResults(steps);
    std::chrono::milliseconds time{0};
    for (const StepResult& step : steps)
        time += ShownTime(step);
    return Attribute("tests", std::to_string(counts.nTests)) +
           Attribute("failures", std::to_string(counts.nFailed)) +
           Attribute("errors", std::to_string(counts.nErrors)) +
           Attribute("skipped", std::to_string(counts.nSkipped)) +
           Attribute("time", FormatDuration(time, EDurationStyle::Seconds));
}

} // namespace

std::string BuildJUnitReport(const std::vector<ScenarioResult>& runs)
{
    // The outer totals count every run's steps from the same lists the suites are written from.
    std::vector<StepResult> allSteps;
    // Totals takes one flat list, so the steps of all runs are copied together; the copy serves
    // the outer totals alone.
    for (const ScenarioResult& run : runs)
        allSteps.insert(allSteps.end(), run.vecSteps.begin(), run.vecSteps.end());
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The outer name is the first run's plain name, without the row that RunSuiteName adds. With
    // no runs it is empty, and the document still has its root element.
    xml += "<testsuites" + Attribute("name", runs.empty() ? std::string() : runs.front().strName) +
           Totals(allSteps) + ">\n";
    for (const ScenarioResult& run : runs) {
        const std::string suite = RunSuiteName(run);
        xml += "  <testsuite" + Attribute("name", suite) + Totals(run.vecSteps) +
               Attribute("timestamp", IsoTimestamp(run.tpStarted)) + Attribute("file", run.strFile) + ">\n";
        for (const StepResult& step : run.vecSteps)
            xml += TestCase(suite, step);
        xml += "  </testsuite>\n";
    }
    xml += "</testsuites>\n";
    return xml;
}

std::string BuildJUnitReport(const ScenarioResult& result)
{
    return BuildJUnitReport(std::vector<ScenarioResult>{result});
}
