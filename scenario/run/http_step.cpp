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

// What the step sends and how much it checks, for the reports.
HttpPlanObservation Plan(const HttpStepSpec& http)
{
    HttpPlanObservation plan;
    plan.strMethod = http.strMethod;
    plan.strUrl = http.strUrl;
    plan.nChecks = (http.expect.statuses.empty() ? 0 : 1) + http.expect.headers.size() +
                   http.expect.bodyContains.size() + http.expect.bodyMatches.size() +
                   http.expect.json.size() + (http.expect.optMaxLatency ? 1 : 0);
    plan.nCaptures = http.captures.size();
    plan.optRetry = http.optRetry;
    plan.eAuth = http.eAuth;
    return plan;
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
    result.expected.eWhat = EStepExpected::Http;
    result.expected.http = Plan(http);
    const HttpRequest request = BuildRequest(http);
    const Clock::time_point started = Clock::now();
    const Clock::time_point giveUp =
        started + (http.optRetry ? http.optRetry->within : std::chrono::milliseconds(0));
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
        answered = HttpExchange(request, answer, error);
        if (!answered) {
            CheckObservation failure;
            failure.eKind = ECheckKind::Error;
            failure.optSeen = error;
            failures.push_back(std::move(failure));
        } else {
            failures = CheckHttpAnswer(http.expect, answer);
            CheckObservation failure;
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
        result.captures = std::move(captured);
        for (CapturedValue& value : result.captures)
            value.strValue = RedactSecrets(value.strValue);
        return;
    }
    seen.vecFailures = std::move(failures);
    if (http.optRetry) {
        seen.optRetryWithin = http.optRetry->within;
        seen.strLastBody = answer.strBody;
    }
    result.eOutcome = EStepOutcome::Failed;
    result.strFailureType = answered ? "expectation" : "exchange";
}
