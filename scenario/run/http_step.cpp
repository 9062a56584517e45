#include "scenario/run/http_step.h"

#include <cstdlib>

#include "config/secret_text.h"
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

void RunHttpStep(const HttpStepSpec& http, StepResult& result, const PauseFn& pause)
{
    result.strExpected = Describe(http);
    const HttpRequest request = BuildRequest(http);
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
        answered = HttpExchange(request, answer, error);
        if (!answered) {
            failures.push_back(error);
        } else {
            failures = CheckHttpAnswer(http.expect, answer);
            std::string failure;
            if (failures.empty() && !TakeHttpCaptures(http.captures, answer, captured, failure))
                failures.push_back(failure);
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
    result.strSeen = RedactSecrets(seen);
    result.eOutcome = EStepOutcome::Failed;
    result.strFailureType = answered ? "expectation" : "exchange";
}
