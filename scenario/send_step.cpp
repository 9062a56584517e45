/*
 * Performs one alarm exchange and turns its outcome into a step result. The spec's UTF-8 texts are
 * converted for the request, and defaults fill the HTTP keys that were left out. The answer is
 * converted back to UTF-8 once, and that text serves both the report and the search for the
 * expected content. What was expected and seen is written whatever the outcome, while the failure
 * type comes from the first check that fails.
 */
#include "scenario/send_step.h"

#include <cstdlib>
#include <string>

#include "config/default_settings.h"
#include "config/encoding.h"
#include "config/number_text.h"
#include "emulators/alarm_exchange.h"
#include "scenario/duration.h"
#include "scenario/report_text.h"

namespace {

// At most this many bytes of the VMS's answer are quoted in a report.
constexpr size_t kMaxQuotedAnswerBytes = 200;

// The password for the HTTP bell, read from the environment only.
std::string PasswordFor(const SendSpec& spec)
{
    const char* variable = spec.strPasswordEnv.empty() ? kScenarioPasswordVariable
                                                       : spec.strPasswordEnv.c_str();
    const char* value = std::getenv(variable);
    // A variable the scenario names counts even when it is set to nothing, which gives an empty
    // password. The standard variable counts only when it holds text; set to nothing, it leads to
    // the default below.
    if (value != nullptr && (*value != '\0' || !spec.strPasswordEnv.empty()))
        return Utf8ToAnsi(value);
    return kDefaultHttpPassword;
}

// The UTF-8 text as given, else the CP949 default.
std::string AnsiOr(bool has, const std::string& utf8, const char* fallback)
{
    // The flag, not the text, decides: a key given as an empty string stays empty and does not
    // become the default.
    return has ? Utf8ToAnsi(utf8) : std::string(fallback);
}

AlarmRequest BuildRequest(const SendSpec& spec)
{
    AlarmRequest request;
    ParseAlarmKind(spec.strKind, request.eKind); // the reader accepted only known kinds
    request.strHost = Utf8ToAnsi(spec.strHost);
    request.nPort = spec.nPort;
    request.strCamera = Utf8ToAnsi(spec.strCamera);
    request.strSource = spec.strSource;
    if (request.eKind == EAlarmKind::Http) {
        request.strLogin = AnsiOr(spec.bHasLogin, spec.strLogin, kDefaultHttpLoginId);
        request.strPassword = PasswordFor(spec);
        request.strDeviceId = AnsiOr(spec.bHasDeviceId, spec.strDeviceId, kDefaultHttpCameraId);
        request.strTerminalKey = AnsiOr(spec.bHasTerminalKey, spec.strTerminalKey, kDefaultHttpTerminalKey);
        request.strTerminalName = AnsiOr(spec.bHasTerminalName, spec.strTerminalName, kDefaultHttpTerminalName);
        request.strPreset = AnsiOr(spec.bHasPreset, spec.strPreset, kDefaultHttpPreset);
        request.strDescription = AnsiOr(spec.bHasDescription, spec.strDescription, kDefaultHttpDescription);
        // Zero stands for "not given", so it selects the default event type.
        request.nEventType = spec.nEventType != 0 ? spec.nEventType : LeadingInt(kDefaultHttpEventType);
    }
    return request;
}

// The answer quoted on one line: line breaks shown as "\n", cut at kMaxQuotedAnswerBytes.
std::string QuoteAnswer(const std::string& answerUtf8)
{
    std::string quoted;
    for (char c : answerUtf8) {
        // The bound is on the escaped text and is tested before each character. With 199 bytes
        // held, a line break still adds two, giving 201 before the dots. An answer that ends at
        // exactly 200 gets no dots.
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
    // Applied after the cut, because the cut can fall inside a multi-byte character.
    return "\"" + ValidUtf8(quoted) + "\"";
}

std::string DescribeExpectation(const SendExpectation& expect)
{
    // Conditions that are not set are left out: success with status 200 reads "the exchange to
    // succeed, HTTP status 200".
    std::string text = expect.bOk ? "the exchange to succeed" : "the exchange to fail";
    if (expect.bHasAnswerContains)
        text += ", an answer containing \"" + expect.strAnswerContains + "\"";
    if (expect.nStatus != 0)
        text += ", HTTP status " + std::to_string(expect.nStatus);
    if (expect.bHasMaxLatency)
        text += ", within " + FormatDuration(expect.maxLatency);
    return text;
}

std::string DescribeResult(const AlarmResult& alarm, const std::string& answer)
{
    // The parenthesis opened here for a failure is closed below, after the optional detail.
    std::string text = alarm.bOk ? "succeeded" : std::string("failed (") + AlarmFailureName(alarm.eFailure);
    if (!alarm.bOk) {
        if (!alarm.strFailureDetail.empty())
            text += ": " + AnsiToUtf8(alarm.strFailureDetail);
        text += ")";
    }
    if (alarm.nHttpStatus != 0)
        text += ", HTTP status " + std::to_string(alarm.nHttpStatus);
    text += ", answer " + (answer.empty() ? std::string("none") : QuoteAnswer(answer));
    text += ", " + FormatElapsed(alarm.duration);
    return text;
}

} // namespace

void RunSendStep(const SendSpec& spec, CLogList* pLogList, StepResult& result)
{
    const AlarmResult alarm = RunAlarmExchange(BuildRequest(spec), pLogList);
    const SendExpectation& expect = spec.expect;
    const std::string answer = AnsiToUtf8(alarm.strAnswer);
    result.strExpected = DescribeExpectation(expect);
    result.strSeen = DescribeResult(alarm, answer);
    result.eOutcome = EStepOutcome::Passed;
    // Tested first, so an exchange that failed unexpectedly is typed "exchange" even if its status
    // is wrong too. When failure is what was expected, the checks on answer, status and latency
    // still apply.
    if (alarm.bOk != expect.bOk) {
        result.eOutcome = EStepOutcome::Failed;
        result.strFailureType = "exchange";
    } else if ((expect.bHasAnswerContains && answer.find(expect.strAnswerContains) == std::string::npos) ||
               (expect.nStatus != 0 && alarm.nHttpStatus != expect.nStatus)) {
        result.eOutcome = EStepOutcome::Failed;
        result.strFailureType = "expectation";
    } else if (expect.bHasMaxLatency && alarm.duration > expect.maxLatency) {
        // Only a longer time fails; a duration equal to the maximum passes.
        result.eOutcome = EStepOutcome::Failed;
        result.strFailureType = "latency";
    }
}
