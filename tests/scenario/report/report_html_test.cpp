// The HTML report read as text: the counts, a failed step's expected and seen, the figures'
// chart, folded log lines, rows as sections, and markup from a VMS or a step name kept inert.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/report/report_html.h"
#include "scenario/report/step_text.h"

namespace {

// Builds HTML pages from hand-made results and searches them as plain text, so the expectations
// pin exact markup. SampleRun is the shared starting point: a passed, a failed and a skipped step
// in that order, with markup planted in the run name, a step name and an answer. Each test gets
// its own copy and may append a step, add faults or cut the step list before calling
// BuildHtmlReport, so the tests share no state. Occurrences counts a mark where its number
// matters, such as bars in a chart.
size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The order of the steps matters to callers: one test puts faults on vecSteps[0], and another
// keeps only the passed step by resizing the list to 1.
ScenarioResult SampleRun()
{
    ScenarioResult run;
    run.strName = "lobby <b>";
    run.strFile = "lobby.yaml";
    StepResult passed;
    passed.strName = "burst";
    passed.strKind = "send";
    passed.strFile = "lobby.yaml";
    passed.nLine = 4;
    passed.durStep = std::chrono::milliseconds(1250);
    passed.vecFigures = {CountFigure("started", 100), FractionFigure("success_rate", 1.0),
                      TimeFigure("p50_ms", std::chrono::microseconds(1200)),
                      TimeFigure("p99_ms", std::chrono::microseconds(8400)),
                      TimeFigure("max_ms", std::chrono::microseconds(9100))};
    // Each pair is a bin's upper bound and its count. The bounds go up in steps of 2275 us to the
    // maximum of 9100 us, and 60 + 0 + 39 + 1 gives the 100 alarms started. The empty second bin
    // is there to show that it draws no bar.
    passed.vecLatencyHistogram = {{std::chrono::microseconds(2275), 60}, {std::chrono::microseconds(4550), 0},
                                {std::chrono::microseconds(6825), 39}, {std::chrono::microseconds(9100), 1}};
    passed.vecLogLines = {"12:00:00.001 SENT CCTV_CALL 1|EMBELL", "12:00:00.002 RECV CALL OK"};
    StepResult failed;
    failed.strName = "<script>alert('name')</script>";
    failed.strKind = "send";
    failed.strFile = "lobby.yaml";
    failed.nLine = 9;
    failed.eOutcome = EStepOutcome::Failed;
    failed.expected.eWhat = EStepExpected::Text;
    failed.expected.strText = "answer containing 'CALL OK'";
    failed.seen.eWhat = EStepSeen::Text;
    // Together with the single quotes in the expected text, this covers the five characters that
    // markup needs escaped: the angle brackets, the ampersand and both kinds of quote.
    failed.seen.strText = "answer \"<script>alert(1)</script>\" & more";
    failed.strFailureType = "expectation";
    StepResult skipped;
    skipped.strName = "later";
    skipped.eOutcome = EStepOutcome::Skipped;
    run.vecSteps = {passed, failed, skipped};
    return run;
}

TEST(HtmlReport, ShowsCountsFailuresFiguresAndFoldedLogsWithEveryTextEscaped)
{
    const std::string html = BuildHtmlReport({SampleRun()});
    // With a start position of 0, rfind can match only at the very beginning, so this checks that
    // the page starts with the doctype.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<span class=\"count passed\" id=\"passed\">1 passed</span>"), std::string::npos) << html;
    EXPECT_NE(html.find("<span class=\"count failed\" id=\"failed\">1 failed</span>"), std::string::npos);
    EXPECT_NE(html.find("id=\"skipped\">1 skipped</span>"), std::string::npos);
    // The failure, expected and seen, with the VMS's markup as text.
    EXPECT_NE(html.find("<dt>expected</dt><dd>answer containing &apos;CALL OK&apos;</dd>"), std::string::npos);
    EXPECT_NE(html.find("<dd>answer &quot;&lt;script&gt;alert(1)&lt;/script&gt;&quot; &amp; more</dd>"),
              std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;alert(&apos;name&apos;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("<title>lobby &lt;b&gt; - "), std::string::npos);
    // The page is expected to hold no script of its own, so a single raw "<script" means that the
    // step name or the answer got through unescaped. The "<b>" check below does the same for the
    // run name.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("lobby.yaml:9"), std::string::npos);
    // One histogram: a bar per bin that holds alarms, the tallest full height, a marker per
    // percentile; the log lines folded away.
    EXPECT_EQ(Occurrences(html, "<svg"), 1u);
    // Counts of 60, 0, 39 and 1 leave three bars. The bar of 60 is the tallest and gets the height
    // 110.0, and its bound of 2275 us reads as 2.275 ms.
    EXPECT_EQ(Occurrences(html, "<rect class=\"bin\""), 3u);
    EXPECT_NE(html.find("height=\"110.0\" fill=\"#3b6fb6\"><title>60 alarms up to 2.275 ms</title>"),
              std::string::npos) << html;
    EXPECT_NE(html.find("<title>1 alarms up to 9.100 ms</title>"), std::string::npos);
    EXPECT_EQ(Occurrences(html, "stroke-dasharray"), 2u); // p50 and p99
    EXPECT_NE(html.find(">9.100 ms</text>"), std::string::npos);
    EXPECT_NE(html.find("<details><summary>2 log lines</summary><pre>12:00:00.001 SENT CCTV_CALL 1|EMBELL\n"),
              std::string::npos);
    // Self-contained: nothing to fetch, nothing to run.
    for (const char* outside : {"src=", "href=", "@import", "url(", "<link", "<script", "<iframe"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

TEST(HtmlReport, AnHttpStepShowsItsCapturesAndItsLastExchangeEscaped)
{
    ScenarioResult run = SampleRun();
    StepResult step;
    step.strName = "VMS recorded the alarm";
    step.strKind = "http";
    step.eOutcome = EStepOutcome::Failed;
    step.vecCaptures = {{"event_id", "4711"}, {"note", "<i>x</i>"}};
    HttpExchangeSummary http;
    // The credentials are already replaced in this summary, so the test shows that the report
    // prints the placeholder, not that it hides a password.
    http.strRequestHead = "GET /api/events?camera=7 HTTP/1.1\r\nAuthorization: (password sent)\r\n";
    http.nStatus = 503;
    http.nAttempts = 3;
    http.strAnswerHead = "HTTP/1.1 503 Service Unavailable\r\n";
    http.strAnswerBody = "<h1>busy</h1>";
    // The body kept above has 13 bytes, so a full size of 20 makes the report say "(7 more
    // bytes)".
    http.nAnswerBodyBytes = 20;
    step.optHttp = http;
    run.vecSteps.push_back(step);
    const std::string html = BuildHtmlReport({run});
    EXPECT_NE(html.find("<td>${event_id}</td><td class=\"value\">4711</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;i&gt;x&lt;/i&gt;"), std::string::npos);
    EXPECT_NE(html.find("<summary>last request and answer: HTTP 503, 3 attempts</summary>"), std::string::npos);
    EXPECT_NE(html.find("Authorization: (password sent)"), std::string::npos);
    EXPECT_NE(html.find("&lt;h1&gt;busy&lt;/h1&gt;\n(7 more bytes)"), std::string::npos);
    EXPECT_EQ(html.find("<h1>busy"), std::string::npos);
}

TEST(HtmlReport, AFaultedStepNamesItsFaultsAndTheirSeed)
{
    ScenarioResult run = SampleRun();
    // The counts 3 and 1 check the plural and the singular wording.
    run.vecSteps[0].vecFaults = {{"split 4B/50ms", 3}, {"corrupt @2=0x7F", 1}};
    run.vecSteps[0].nFaultSeed = 42;
    const std::string html = BuildHtmlReport({run});
    EXPECT_NE(html.find("faults (seed 42)"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>split 4B/50ms</td><td class=\"value\">3 messages</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>corrupt @2=0x7F</td><td class=\"value\">1 message</td>"), std::string::npos);
    EXPECT_EQ(Occurrences(html, "faults (seed"), 1u); // only the step that applied them
}

TEST(HtmlReport, EachDataRowIsASectionAndTheTopCountsAddThemUp)
{
    ScenarioResult first = SampleRun();
    first.nDataRow = 1;
    first.strDataRowLabel = "door-1";
    ScenarioResult second = SampleRun();
    second.nDataRow = 2;
    second.strDataRowLabel = "door-2";
    // Only the passed step stays in the second row. The two rows then add up to 2 passed, while
    // the failed and skipped steps come from the first row alone.
    second.vecSteps.resize(1);
    const std::string html = BuildHtmlReport({first, second});
    EXPECT_NE(html.find("<h2>lobby &lt;b&gt; row 1: door-1</h2>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h2>lobby &lt;b&gt; row 2: door-2</h2>"), std::string::npos);
    EXPECT_EQ(Occurrences(html, "<section class=\"run\">"), 2u);
    EXPECT_NE(html.find("id=\"passed\">2 passed</span>"), std::string::npos);
    EXPECT_EQ(Occurrences(html, "id=\"passed\""), 1u); // the rows count without ids
    // This form without an id can only come from a row, as the count at the top of the page
    // carries id="passed".
    EXPECT_NE(html.find("<span class=\"count passed\">1 passed</span>"), std::string::npos);
    EXPECT_NE(html.find("&middot; 2 rows"), std::string::npos);
    // The empty list of runs still gives a whole page.
    const std::string empty = BuildHtmlReport({});
    EXPECT_NE(empty.find("id=\"passed\">0 passed</span>"), std::string::npos);
    EXPECT_NE(empty.find("</html>"), std::string::npos);
}

} // namespace
