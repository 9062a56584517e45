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
    request.headers = http.headers;
    request.strBody = http.strBody;
    if (http.bJsonBody) {
        bool typed = false;
        for (const auto& header : http.headers)
            typed = typed || EqualsNoCase(header.first, "Content-Type");
        if (!typed)
            request.headers.emplace_back("Content-Type", "application/json");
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
    request.timeout = http.timeout;
    request.bFollowRedirects = http.bFollowRedirects;
    return request;
}

std::string Describe(const HttpStepSpec& http)
{
    size_t checks = http.expect.statuses.empty() ? 0 : 1;
    checks += http.expect.headers.size() + http.expect.bodyContains.size() +
              http.expect.bodyMatches.size() + http.expect.json.size() +
              (http.expect.optMaxLatency ? 1 : 0);
    std::string text = http.strMethod + " " + http.strUrl + ": " + std::to_string(checks) +
                       (checks == 1 ? " expectation" : " expectations");
    if (!http.captures.empty())
        text += ", " + std::to_string(http.captures.size()) +
                (http.captures.size() == 1 ? " capture" : " captures");
    if (http.optRetry)
        text += ", retried every " + FormatDuration(http.optRetry->every) + " within " +
                FormatDuration(http.optRetry->within);
    if (http.eAuth != EHttpAuthKind::None)
        text += std::string(", ") + (http.eAuth == EHttpAuthKind::Bearer ? "a token" : "a password") +
                " sent";
    return RedactSecrets(text);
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

// "RECV: HTTP/1.1 200 OK (1.203 ms)": the answer's status line and how long it took.
std::string AnswerLine(const HttpAnswer& answer)
{
    const std::string statusLine = answer.strHeader.substr(0, answer.strHeader.find("\r\n"));
    std::string line = "RECV: " + LimitForLog(FlattenForLog(statusLine)) +
                       FormatString(" (%.3f ms", std::chrono::duration<double, std::milli>(answer.latency).count());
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
    summary.latency = answer.latency;
}

} // namespace

void RunHttpStep(const HttpStepSpec& http, StepResult& result, const PauseFn& pause, CLogList* pLog)
{
    result.strExpected = Describe(http);
    const HttpRequest request = BuildRequest(http);
    // Known as a secret before the first line is logged, so a URL or an answer that holds it shows
    // "***" from the request line on (the exchange registers it again before it sends).
    if (!request.strSecret.empty())
        RegisterSecretForms(HttpPasswordForms(Utf8ToAnsi(request.strSecret)));
    const std::string requestLine = "SEND: " + LimitForLog(FlattenForLog(http.strMethod)) + " " + UrlForLog(http.strUrl);
    const Clock::time_point started = Clock::now();
    const Clock::time_point giveUp =
        started + (http.optRetry ? http.optRetry->within : std::chrono::milliseconds(0));
    int attempts = 0;
    HttpAnswer answer;
    bool answered = false;
    std::string error;
    std::vector<std::string> failures;
    std::vector<CapturedValue> captured;
    for (;;) {
        ++attempts;
        const Clock::time_point attemptStarted = Clock::now();
        failures.clear();
        LogLine(pLog, http.optRetry ? requestLine + " (attempt " + std::to_string(attempts) + ")" : requestLine);
        answered = HttpExchange(request, answer, error);
        if (!answered) {
            failures.push_back(error);
            LogLine(pLog, "No response: " + HideUrlLogins(error) + "..");
        } else {
            LogLine(pLog, AnswerLine(answer));
            failures = CheckHttpAnswer(http.expect, answer);
            for (const std::string& failure : failures)
                LogLine(pLog, "Expectation failed: " + failure + "..");
            std::string failure;
            if (failures.empty() && !TakeHttpCaptures(http.captures, answer, captured, failure)) {
                failures.push_back(failure);
                LogLine(pLog, "Capture failed: " + (failure.rfind("capture ", 0) == 0 ? failure.substr(8) : failure) + "..");
            }
        }
        if (failures.empty() || !http.optRetry)
            break;
        // The next try starts a whole period after this one started, and only within the bound.
        const Clock::time_point next = attemptStarted + http.optRetry->every;
        if (next > giveUp)
            break;
        const auto pauseFor = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        if (!pause(std::max(pauseFor, std::chrono::milliseconds(0)))) {
            result.eOutcome = EStepOutcome::Error;
            result.strFailureType = "cancelled";
            result.strSeen = "the run was cancelled";
            HttpExchangeSummary summary;
            Summarize(request, answer, answered, attempts, summary);
            result.optHttp = summary;
            return;
        }
    }
    HttpExchangeSummary summary;
    Summarize(request, answer, answered, attempts, summary);
    result.optHttp = summary;
    if (failures.empty()) {
        result.eOutcome = EStepOutcome::Passed;
        result.captures = std::move(captured);
        for (CapturedValue& value : result.captures)
            value.strValue = RedactSecrets(value.strValue);
        result.strSeen = "status " + std::to_string(answer.nStatus) + ", " +
                         std::to_string(answer.strBody.size()) + " body bytes" +
                         (attempts > 1 ? ", after " + std::to_string(attempts) + " attempts" : "");
        for (const CapturedValue& value : result.captures)
            result.strSeen += "; " + value.strName + " = " + value.strValue;
        return;
    }
    std::string seen;
    for (const std::string& failure : failures)
        seen += (seen.empty() ? "" : "; ") + failure;
    if (http.optRetry) {
        seen += "; " + std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts") +
                " within " + FormatDuration(http.optRetry->within);
        if (answered)
            seen += "; last answer: status " + std::to_string(answer.nStatus) + ", body: " +
                    LimitForLog(answer.strBody);
    }
    result.strSeen = RedactSecrets(HideUrlLogins(seen));
    result.eOutcome = EStepOutcome::Failed;
    result.strFailureType = answered ? "expectation" : "exchange";
}
