/*
 * Words what a step expected and what it saw, as plain text that the report writers escape for
 * their own format. A StepResult holds two tagged records; ExpectedText and SeenText switch on the
 * tag and hand the matching part to a helper, so the tag decides which fields are read. CheckText,
 * DescribeServerEvent and DescribeServerExpectation word a single check, event or wait, and the
 * two main functions reach them too. Nothing is stored between calls. Text from a peer may be cut
 * inside a character here, so the result needs the reports' UTF-8 repair before it is written out.
 */
#include "scenario/report/step_text.h"

#include "config/hex_text.h"
#include "config/secret_text.h"
#include "http/http_message.h"
#include "load/load_figures.h"
#include "scenario/read/duration.h"
#include "scenario/scenario_limits.h"

namespace {

// How a check words its relation before the expected value.
const char* RelationText(ECheckRelation relation)
{
    // The trailing spaces let the expected value follow directly. Present and Absent have none
    // because they are complete in themselves. Equal falls through to the empty text, so an
    // equality reads as the bare value.
    switch (relation) {
    case ECheckRelation::NotEqual: return "!= ";
    case ECheckRelation::Less: return "< ";
    case ECheckRelation::LessEqual: return "<= ";
    case ECheckRelation::Greater: return "> ";
    case ECheckRelation::GreaterEqual: return ">= ";
    case ECheckRelation::Contains: return "to contain ";
    case ECheckRelation::Matches: return "to match ";
    case ECheckRelation::Length: return "length ";
    case ECheckRelation::Present: return "a value";
    case ECheckRelation::Absent: return "nothing";
    case ECheckRelation::AtMost: return "at most ";
    case ECheckRelation::Equal: break;
    }
    return "";
}

const char* FigureCompareText(EFigureCompare compare)
{
    switch (compare) {
    case EFigureCompare::AtLeast: return ">=";
    case EFigureCompare::Above: return ">";
    case EFigureCompare::AtMost: return "<=";
    case EFigureCompare::Below: return "<";
    }
    // Reached when the value is none of the enumerators above.
    return "?";
}

// The answer quoted on one line: line breaks shown as "\n", cut at kMaxQuotedAnswerBytes.
std::string QuoteAnswer(const std::string& answerUtf8)
{
    std::string quoted;
    for (char c : answerUtf8) {
        // The size is tested before each character is added, and an escaped line break takes two
        // bytes, so the text may pass the limit by one byte before the dots. The cut counts bytes
        // and can split a UTF-8 character.
        if (quoted.size() >= kMaxQuotedAnswerBytes) {
            quoted += "...";
            break;
        }
        if (c == '\r')
            quoted += "\\r";
        else if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return "\"" + quoted + "\""; // made well-formed UTF-8 by the reports
}

std::string SendExpectationText(const SendExpectation& expect)
{
    std::string text = expect.bOk ? "the exchange to succeed" : "the exchange to fail";
    if (expect.optAnswerContains)
        text += ", an answer containing \"" + *expect.optAnswerContains + "\"";
    // A status of 0 means that the step asks for none.
    if (expect.nStatus != 0)
        text += ", HTTP status " + std::to_string(expect.nStatus);
    if (expect.optMaxLatency)
        text += ", within " + FormatDuration(*expect.optMaxLatency);
    return text;
}

std::string RepeatedExpectationText(const SendExpectation& expect)
{
    std::string text;
    // Needs a pass of its own: the opening phrase is written first, yet a success_rate bound may
    // stand anywhere in the list.
    bool hasSuccessRate = false;
    for (const FigureBound& bound : expect.vecFigures)
        hasSuccessRate = hasSuccessRate || bound.eFigure == EBoundFigure::SuccessRate;
    // Without a success_rate bound, ok says whether every alarm succeeds (or every one fails).
    if (!hasSuccessRate)
        text = expect.bOk ? "every alarm to succeed" : "every alarm to fail";
    // Each bound reads as name, comparison and limit. The success rate takes its limit from
    // nPercent and the other figures from durLimit, so a new figure that is not a time needs its
    // own branch here.
    for (const FigureBound& bound : expect.vecFigures)
        text += std::string(text.empty() ? "" : ", ") + BoundFigureName(bound.eFigure) + " " +
                FigureCompareText(bound.eCompare) + " " +
                (bound.eFigure == EBoundFigure::SuccessRate
                     ? FormatPercent(bound.nPercent)
                     : FormatDuration(bound.durLimit, EDurationStyle::Milliseconds));
    return text;
}

std::string HttpPlanText(const HttpPlanObservation& http)
{
    std::string text = http.strMethod + " " + http.strUrl + ": " + std::to_string(http.nChecks) +
                       (http.nChecks == 1 ? " expectation" : " expectations");
    if (http.nCaptures != 0)
        text += ", " + std::to_string(http.nCaptures) + (http.nCaptures == 1 ? " capture" : " captures");
    if (http.optRetry)
        text += ", retried every " + FormatDuration(http.optRetry->durEvery) + " within " +
                FormatDuration(http.optRetry->durWithin);
    // Names the kind of credential and leaves its value out.
    if (http.eAuth != EHttpAuthKind::None)
        text += std::string(", ") + (http.eAuth == EHttpAuthKind::Bearer ? "a token" : "a password") +
                " sent";
    // Redaction runs on the finished text so that the URL passes through it as well; a part
    // appended after this point would miss it.
    return RedactSecrets(text);
}

std::string AlarmText(const AlarmObservation& alarm)
{
    // The parenthesis opened for a failure is closed below, after the optional detail. Both places
    // depend on bOk and must change together.
    std::string text = alarm.bOk ? "succeeded" : "failed (" + alarm.strFailure;
    if (!alarm.bOk) {
        if (!alarm.strFailureDetail.empty())
            text += ": " + alarm.strFailureDetail;
        text += ")";
    }
    if (alarm.nHttpStatus != 0)
        text += ", HTTP status " + std::to_string(alarm.nHttpStatus);
    // An empty answer reads as none without quotes, which sets it apart from an answer that says
    // none.
    text += ", answer " + (alarm.strAnswer.empty() ? std::string("none") : QuoteAnswer(alarm.strAnswer));
    // The VMS's answer latency is what a bound checks; the exchange also holds the bell's waits.
    if (alarm.bAnswerLatency && alarm.bOk)
        text += ", latency " + FormatDuration(alarm.durLatency, EDurationStyle::Elapsed) + ", exchange " +
                FormatDuration(alarm.durExchange, EDurationStyle::Elapsed);
    else
        text += ", " + FormatDuration(alarm.durExchange, EDurationStyle::Elapsed);
    return text;
}

// A repeated send's figures: the ones that broke their bounds when any did, else every bounded one.
std::string FiguresText(const FiguresObservation& figures)
{
    // Both lists are filled side by side, because the choice between them is made after the loop.
    std::string seen, failed;
    // The counterpart of the phrase about every alarm in RepeatedExpectationText: it gives the
    // numbers behind it, such as 38 of 40 succeeded, and counts as broken when bEveryAlarmHolds is
    // false.
    if (figures.bEveryAlarm) {
        seen = std::to_string(figures.nSucceeded) + " of " + std::to_string(figures.nFinished) + " succeeded";
        if (!figures.bEveryAlarmHolds)
            failed = seen;
    }
    for (const FigureBoundObservation& bound : figures.vecBounds) {
        // A latency bound with no measured value shows a dash in place of a time.
        const std::string figureSeen =
            bound.bound.eFigure == EBoundFigure::SuccessRate
                ? "success_rate " + FormatPercent(bound.nSeenPercent)
                : std::string(BoundFigureName(bound.bound.eFigure)) + " " +
                      (bound.optSeen ? FormatDuration(*bound.optSeen, EDurationStyle::Milliseconds)
                                     : std::string("-"));
        seen += (seen.empty() ? "" : ", ") + figureSeen;
        if (!bound.bHolds)
            failed += (failed.empty() ? "" : ", ") + figureSeen;
    }
    // The list of failures by kind is added whichever figures are chosen, so a send that stayed
    // within its bounds still shows the alarms that failed.
    std::string text = figures.bFailed ? failed : seen;
    if (!figures.vecFailures.empty()) {
        text += " (failures:";
        for (const auto& failure : figures.vecFailures)
            text += " " + failure.first + " " + std::to_string(failure.second);
        text += ")";
    }
    return text;
}

std::string HttpSeenText(const StepResult& step)
{
    const HttpObservation& http = step.seen.http;
    if (http.bPassed) {
        std::string text = "status " + std::to_string(http.nStatus) + ", " + std::to_string(http.nBodyBytes) +
                           " body bytes" +
                           (http.nAttempts > 1 ? ", after " + std::to_string(http.nAttempts) + " attempts" : "");
        for (const CapturedValue& value : step.vecCaptures)
            text += "; " + value.strName + " = " + value.strValue;
        return text;
    }
    std::string text;
    for (const CheckObservation& check : http.vecFailures)
        text += (text.empty() ? "" : "; ") + CheckText(check);
    // Without a retry the failed checks stand alone. With one, the number of attempts and the time
    // window follow, and then the last answer, provided that one arrived.
    if (http.optRetryWithin) {
        text += "; " + std::to_string(http.nAttempts) + (http.nAttempts == 1 ? " attempt" : " attempts") +
                " within " + FormatDuration(*http.optRetryWithin);
        if (http.bAnswered)
            text += "; last answer: status " + std::to_string(http.nStatus) + ", body: " +
                    LimitForLog(http.strLastBody);
    }
    return RedactSecrets(text);
}

// What a server recorded instead of what a step waited for: the first few, with how many there
// were and how many earlier expectations used.
std::string RecordedText(const StepSeen& seen)
{
    const char* noun = seen.eEventKind == EServerEventKind::FrameReceived ? "frame" : "request";
    const std::string since = seen.bSinceSend ? "the last send or push" : "the servers started";
    // Returns early, so the wording below can count on at least one recorded event.
    if (seen.nRecorded == 0)
        return std::string("no ") + noun + " since " + since;
    std::string list;
    for (const ServerEvent& event : seen.vecEvents)
        list += (list.empty() ? "" : "; ") + DescribeServerEvent(event, seen.bWithPort);
    std::string text = std::to_string(seen.nRecorded) + " " + noun + (seen.nRecorded == 1 ? "" : "s") +
                       " since " + since + ": " + list;
    // nRecorded is the full count while vecEvents may hold fewer: with 7 recorded and 3 kept, the
    // text says 7, lists three and ends in dots.
    if (seen.nRecorded > seen.vecEvents.size())
        text += "; ...";
    if (seen.nConsumed != 0)
        text += " (" + std::to_string(seen.nConsumed) + " already met earlier expectations)";
    return text;
}

} // namespace

// The kinds other than Compare have a sentence of their own and return from the switch; the
// relation, unit and note are used for Compare alone.
std::string CheckText(const CheckObservation& check)
{
    switch (check.eKind) {
    case ECheckKind::NotJson:
        return "not JSON: " + check.optSeen.value_or("");
    case ECheckKind::CaptureNotJson:
        return "capture " + check.strSubject + ": not JSON: " + check.optSeen.value_or("");
    case ECheckKind::CaptureNothing:
        return "capture " + check.strSubject + ": " + check.strExpected + ": nothing there";
    case ECheckKind::CaptureNoHeader:
        return "capture " + check.strSubject + ": no header " + check.strExpected + " in the answer";
    case ECheckKind::CaptureNoMatch:
        return "capture " + check.strSubject + ": " + check.strExpected + " matches nothing in the body";
    case ECheckKind::Error:
        return check.optSeen.value_or("");
    case ECheckKind::Compare:
        break;
    }
    std::string text = check.strSubject + ": expected " + RelationText(check.eRelation) + check.strExpected +
                       check.strUnit + ", seen ";
    // A missing value reads as nothing, whereas an empty string that was really seen goes on and
    // leaves its place blank.
    if (!check.optSeen)
        return text + "nothing";
    // Gives both sides the same form: expected length 3, seen length 2. With a note the word is
    // left out, because the note explains the value, as in seen 7 (no length).
    if (check.eRelation == ECheckRelation::Length && check.eNote == ECheckNote::None)
        text += "length ";
    text += *check.optSeen + check.strUnit;
    if (check.eNote == ECheckNote::NoLength)
        text += " (no length)";
    else if (check.eNote == ECheckNote::NotComparable)
        text += " (not comparable)";
    return text;
}

std::string ExpectedText(const StepResult& step)
{
    const StepExpectation& expected = step.expected;
    // A tag that matches no case ends in the empty text after the switch, so a new kind of
    // expectation needs a case here to show up in the reports.
    switch (expected.eWhat) {
    case EStepExpected::Nothing:
        return std::string();
    case EStepExpected::Text:
        return expected.strText;
    case EStepExpected::RunnableFile:
        return "a scenario file that can be run";
    case EStepExpected::ServersListening:
        return "every server listening";
    case EStepExpected::StepValues:
        return "the values the step uses";
    case EStepExpected::Send:
        return SendExpectationText(expected.send);
    case EStepExpected::RepeatedSend:
        return RepeatedExpectationText(expected.send);
    case EStepExpected::Push:
        // value_or keeps a step without a camera number from reading an empty optional; it is then
        // worded as camera 0.
        return "camera " + std::to_string(expected.server.optCamera.value_or(0)) + " raised on " +
               DescribeStepServer(expected.server);
    case EStepExpected::ServerFaults:
        return "faults of " + expected.server.strServer + ": " + expected.strArmed;
    case EStepExpected::ServerEvent:
        // The kind is passed along because one spec structure serves the waits for clients, frames
        // and requests, and the kind decides which of its fields count.
        return DescribeServerExpectation(expected.server, expected.eServerKind);
    case EStepExpected::Pause:
        return "a pause of " + FormatDuration(expected.durPause);
    case EStepExpected::Http:
        return HttpPlanText(expected.http);
    }
    return std::string();
}

std::string SeenText(const StepResult& step)
{
    const StepSeen& seen = step.seen;
    switch (seen.eWhat) {
    case EStepSeen::Nothing:
        return std::string();
    case EStepSeen::Text:
        return seen.strText;
    case EStepSeen::Cancelled:
        return "the run was cancelled";
    case EStepSeen::NotSelected:
        return "not selected";
    case EStepSeen::NoBell:
        return "no bell of " + seen.strServer + " listens there";
    case EStepSeen::NoServer:
        return "no server " + seen.strServer;
    case EStepSeen::Pushed: {
        std::string text = "queued for " + std::to_string(seen.nQueued) + (seen.nQueued == 1 ? " client" : " clients");
        // The clients that were too slow are counted apart from the queued ones and mentioned when
        // there are some.
        if (seen.nTooSlow > 0)
            text += ", not sent to " + std::to_string(seen.nTooSlow) + " too slow (closed)";
        return text;
    }
    case EStepSeen::FaultsArmed:
        return "armed: " + seen.strArmed + ", seed " + std::to_string(seen.nSeed);
    case EStepSeen::FaultsCleared:
        return "cleared";
    case EStepSeen::Waited:
        return "waited";
    case EStepSeen::Clients:
        return std::to_string(seen.nClients) + " VMS client(s) connected";
    case EStepSeen::Matched:
        // The check for an empty list guards front(), which is undefined on an empty vector. Just
        // the first event is described.
        return seen.vecEvents.empty() ? std::string() : DescribeServerEvent(seen.vecEvents.front(), seen.bWithPort);
    case EStepSeen::Recorded:
        return RecordedText(seen);
    case EStepSeen::Alarm:
        return AlarmText(seen.alarm);
    case EStepSeen::Figures:
        return FiguresText(seen.figures);
    case EStepSeen::Http:
        // Takes the whole step because the captured values are kept beside the seen record, not
        // inside it.
        return HttpSeenText(step);
    }
    return std::string();
}

std::string DescribeServerEvent(const ServerEvent& event, bool withPort)
{
    const std::string port = withPort ? " on port " + std::to_string(event.nServerPort) : std::string();
    if (event.eKind == EServerEventKind::FrameReceived) {
        std::string text = FrameTypeName(event.nFrameType);
        // A camera number of -1 means that the frame named none, while 0 is shown like any other
        // number.
        if (event.nCamera != -1)
            text += " camera " + std::to_string(event.nCamera);
        return text + " from " + event.strPeer + port;
    }
    // Quoted as received: the reports make a character cut here, or any malformed byte, U+FFFD.
    std::string body = event.strBody.substr(0, kMaxQuotedBodyBytes);
    // Each line break is swapped for one space to keep the event on one line, so the length does
    // not change, unlike in QuoteAnswer.
    for (char& c : body)
        if (c == '\r' || c == '\n')
            c = ' ';
    // The dots depend on the size of the original body, since the copy is already cut. A body
    // exactly as long as the limit is whole and gets none.
    return event.strMethod + " " + event.strTarget + " from " + event.strPeer + port +
           (body.empty() ? std::string() : " body \"" + body +
                                                (event.strBody.size() > kMaxQuotedBodyBytes ? "...\"" : "\""));
}

std::string FrameTypeName(int type)
{
    // Masking to the low byte gives exactly two hex digits, so 0x0A is shown in full and not as
    // 0xA.
    const unsigned char byte = static_cast<unsigned char>(type & 0xFF);
    const std::string hex = "0x" + HexEncode(&byte, 1, EHexCase::Upper);
    // These two types also get a name in front of the hex code; the rest are shown as the code
    // alone.
    if (type == 0xE9)
        return std::string("talk_connect (") + hex + ")";
    if (type == 0xE4)
        return std::string("broadcast_end (") + hex + ")";
    return hex;
}

std::string DescribeServerExpectation(const ServerStepSpec& serverStep, EScenarioStepKind kind)
{
    const std::string within = " within " + FormatDuration(serverStep.durWithin);
    switch (kind) {
    case EScenarioStepKind::ExpectClients:
        return "at least " + std::to_string(serverStep.nCount) + " VMS client(s) connected to " +
               DescribeStepServer(serverStep) + within;
    case EScenarioStepKind::ExpectFrame:
        // The wildcard is tested before FrameTypeName is called, which would otherwise mask it to
        // a byte and show it as a real frame type.
        return std::string(serverStep.nFrameType == kAnyFrameType ? "a frame"
                                                            : "a " + FrameTypeName(serverStep.nFrameType) + " frame") +
               (serverStep.optCamera ? " with camera " + std::to_string(*serverStep.optCamera) : std::string()) +
               " from a VMS client of " + DescribeStepServer(serverStep) + within;
    case EScenarioStepKind::ExpectRequest: {
        std::string text = "a request";
        if (!serverStep.strMethod.empty())
            text += " " + serverStep.strMethod;
        // The path is always worded, while the method, query and body conditions appear when they
        // are set: a request POST to /door with a body containing "open", then the server and the
        // time limit.
        text += serverStep.strPath.empty() ? " to any path" : " to " + serverStep.strPath;
        if (!serverStep.strQueryContains.empty())
            text += " with a query containing \"" + serverStep.strQueryContains + "\"";
        if (!serverStep.strBodyContains.empty())
            text += " with a body containing \"" + serverStep.strBodyContains + "\"";
        return text + " on " + DescribeStepServer(serverStep) + within;
    }
    // Other step kinds give an empty text. Because of this default a compiler may not warn about a
    // kind left out, so a new server wait has to be added above by hand.
    default:
        return std::string();
    }
}
