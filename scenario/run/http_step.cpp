#include "scenario/run/http_step.h"

#include <algorithm>
#include <cstdlib>

#include "config/encoding.h"
#include "config/format.h"
#include "config/secret_text.h"
#include "emulators/log_target.h"
#include "http/http_message.h"
#include "http/text_case.h"
#include "scenario/read/duration.h"
#include "scenario/run/http_expectations.h"

namespace {

using Clock = std::chrono::steady_clock;

HttpRequest BuildRequest(const HttpStepSpec& http)
{
    HttpRequest request;
    request.strMethod = http.strMethod;
    request.strUrl = http.strUrl;
    request.vecHeaders = http.vecHeaders;
    request.strBody = http.strBody;
    if (http.bJsonBody) {
        bool typed = false;
        for (const auto& header : http.vecHeaders)
            typed = typed || EqualsNoCase(header.first, "Content-Type");
        if (!typed)
            request.vecHeaders.emplace_back("Content-Type", "application/json");
    }
    request.eAuth = http.eAuth;
    request.strLogin = http.strLogin;
    if (http.eAuth != EHttpAuthKind::None) {
        // The reader checked that the variable is set; it may have gone since.
        const char* secret = std::getenv(http.strSecretEnv.c_str());
        request.strSecret = secret != nullptr ? secret : "";
    }
    request.tls.strCaFile = http.strCaCertFile;
    request.tls.bInsecure = http.bInsecure;
    request.durTimeout = http.durTimeout;
    request.bFollowRedirects = http.bFollowRedirects;
    return request;
}

// What the step sends and how much it checks, for the reports.
HttpPlanObservation Plan(const HttpStepSpec& http)
{
    HttpPlanObservation plan;
    plan.strMethod = http.strMethod;
    plan.strUrl = http.strUrl;
    plan.nChecks = (http.expect.vecStatuses.empty() ? 0 : 1) + http.expect.vecHeaders.size() +
                   http.expect.vecBodyContains.size() + http.expect.vecBodyMatches.size() +
                   http.expect.vecJson.size() + (http.expect.optMaxLatency ? 1 : 0);
    plan.nCaptures = http.vecCaptures.size();
    plan.optRetry = http.optRetry;
    plan.eAuth = http.eAuth;
    return plan;
}

// The step's lines go where a send step's exchange logs: the step's log, which keeps them for the
// reports and passes them on to the run's sink. Stamped and redacted as every log line is, and
// converted to CP949 as the log holds it (the step's texts are UTF-8).
void LogLine(CLogList* pLog, const std::string& message)
{
    if (pLog != nullptr)
        pLog->AddLine(MakeLogLine(Utf8ToAnsi(message)));
}

// The text with the user:password of every URL in it ("http://user:pw@host") as "***": a URL
// filled from a captured value may bring one in, and the exchange's error quotes the URL.
std::string HideUrlLogins(std::string text)
{
    size_t at = 0;
    while ((at = text.find("://", at)) != std::string::npos) {
        const size_t hostStart = at + 3;
        const size_t hostEnd = std::min(text.find_first_of("/?#'\" \t", hostStart), text.size());
        const size_t login = text.rfind('@', hostEnd == hostStart ? hostStart : hostEnd - 1);
        if (login != std::string::npos && login >= hostStart) {
            text.replace(hostStart, login - hostStart, "***");
            at = hostStart + 3;
        } else {
            at = hostStart;
        }
    }
    return text;
}

// The URL as a log line shows it: on one line, without its login, no longer than a logged value.
std::string UrlForLog(const std::string& url)
{
    return LimitForLog(HideUrlLogins(FlattenForLog(url)));
}

// A failed check as its log line says it: in the fronts' wording, else what was checked.
std::string WordCheck(const CheckWordingFn& wordCheck, const CheckObservation& check)
{
    return RedactSecrets(wordCheck ? wordCheck(check) : check.strSubject);
}

// "RECV: HTTP/1.1 200 OK (1.203 ms)": the answer's status line and how long it took.
std::string AnswerLine(const HttpAnswer& answer)
{
    const std::string statusLine = answer.strHeader.substr(0, answer.strHeader.find("\r\n"));
    std::string line = "RECV: " + LimitForLog(FlattenForLog(statusLine)) +
                       FormatString(" (%.3f ms", std::chrono::duration<double, std::milli>(answer.durLatency).count());
    if (answer.nRedirects > 0)
        line += ", after " + std::to_string(answer.nRedirects) + (answer.nRedirects == 1 ? " redirect" : " redirects") +
                " to " + UrlForLog(answer.strFinalUrl);
    return line + ")";
}

void Summarize(const HttpRequest& request, const HttpAnswer& answer, bool answered, int attempts,
               HttpExchangeSummary& summary)
{
    summary.strRequestHead = RedactSecrets(answer.strRequestHead);
    summary.nRequestBodyBytes = request.strBody.size();
    summary.nStatus = answered ? answer.nStatus : 0;
    summary.strAnswerHead = answered ? RedactSecrets(answer.strHeader) : std::string();
    summary.strAnswerBody = answered ? RedactSecrets(answer.strBody.substr(0, kMaxSummaryBodyBytes))
                                     : std::string();
    summary.nAnswerBodyBytes = answered ? answer.strBody.size() : 0;
    summary.nAttempts = attempts;
    summary.durLatency = answer.durLatency;
}

} // namespace

void RunHttpStep(const HttpStepSpec& http, StepResult& result, const PauseFn& pause, CLogList* pLog,
                 const CheckWordingFn& wordCheck)
{
    result.expected.eWhat = EStepExpected::Http;
    result.expected.http = Plan(http);
    const HttpRequest request = BuildRequest(http);
    // Known as a secret before the first line is logged, so a URL or an answer that holds it shows
    // "***" from the request line on (the exchange registers it again before it sends).
    if (!request.strSecret.empty())
        RegisterSecretForms(HttpPasswordForms(Utf8ToAnsi(request.strSecret)));
    const std::string requestLine = "SEND: " + LimitForLog(FlattenForLog(http.strMethod)) + " " + UrlForLog(http.strUrl);
    const Clock::time_point started = Clock::now();
    const Clock::time_point giveUp =
        started + (http.optRetry ? http.optRetry->durWithin : std::chrono::milliseconds(0));
    int attempts = 0;
    HttpAnswer answer;
    bool answered = false;
    std::string error;
    std::vector<CheckObservation> failures;
    std::vector<CapturedValue> captured;
    for (;;) {
        ++attempts;
        const Clock::time_point attemptStarted = Clock::now();
        failures.clear();
        LogLine(pLog, http.optRetry ? requestLine + " (attempt " + std::to_string(attempts) + ")" : requestLine);
        answered = HttpExchange(request, answer, error);
        if (!answered) {
            CheckObservation failure;
            failure.eKind = ECheckKind::Error;
            // The exchange's error quotes the URL, which a captured value may have given a login.
            failure.optSeen = HideUrlLogins(error);
            LogLine(pLog, "No response: " + *failure.optSeen + "..");
            failures.push_back(std::move(failure));
        } else {
            LogLine(pLog, AnswerLine(answer));
            failures = CheckHttpAnswer(http.expect, answer);
            for (const CheckObservation& failure : failures)
                LogLine(pLog, "Expectation failed: " + WordCheck(wordCheck, failure) + "..");
            CheckObservation failure;
            if (failures.empty() && !TakeHttpCaptures(http.vecCaptures, answer, captured, failure)) {
                failures.push_back(failure);
                const std::string text = WordCheck(wordCheck, failure);
                LogLine(pLog, "Capture failed: " + (text.rfind("capture ", 0) == 0 ? text.substr(8) : text) + "..");
            }
        }
        if (failures.empty() || !http.optRetry)
            break;
        // The next try starts a whole period after this one started, and only within the bound.
        const Clock::time_point next = attemptStarted + http.optRetry->durEvery;
        if (next > giveUp)
            break;
        const auto pauseFor = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        if (!pause(std::max(pauseFor, std::chrono::milliseconds(0)))) {
            result.eOutcome = EStepOutcome::Error;
            result.strFailureType = "cancelled";
            result.seen.eWhat = EStepSeen::Cancelled;
            HttpExchangeSummary summary;
            Summarize(request, answer, answered, attempts, summary);
            result.optHttp = summary;
            return;
        }
    }
    HttpExchangeSummary summary;
    Summarize(request, answer, answered, attempts, summary);
    result.optHttp = summary;
    result.seen.eWhat = EStepSeen::Http;
    HttpObservation& seen = result.seen.http;
    seen.bAnswered = answered;
    seen.nStatus = answer.nStatus;
    seen.nBodyBytes = answer.strBody.size();
    seen.nAttempts = attempts;
    if (failures.empty()) {
        result.eOutcome = EStepOutcome::Passed;
        seen.bPassed = true;
        result.vecCaptures = std::move(captured);
        for (CapturedValue& value : result.vecCaptures)
            value.strValue = RedactSecrets(value.strValue);
        return;
    }
    seen.vecFailures = std::move(failures);
    if (http.optRetry) {
        seen.optRetryWithin = http.optRetry->durWithin;
        seen.strLastBody = answer.strBody;
    }
    result.eOutcome = EStepOutcome::Failed;
    result.strFailureType = answered ? "expectation" : "exchange";
}
