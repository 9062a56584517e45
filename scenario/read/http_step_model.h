#pragma once
// The HTTP request step of a scenario as the runner uses it: the request, what its answer must
// show, the values it captures for later steps and how often it is tried. Plain data, part of
// ScenarioStep; built by ReadHttpStep. Texts may still hold "${NAME}" references to values known
// only while the scenario runs (captures of earlier steps, ${run_started}, ${uuid}, ...); the
// runner fills them in just before the step runs (ExpandRunTexts).

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/http_request.h"

// One accepted status: a code (200) or a class ("2xx": nClass 2).
struct HttpStatusMatch {
    int nCode = 0;
    int nClass = 0;
};

enum class EHttpHeaderMatch { Exact, Contains };

struct HttpHeaderExpectation {
    std::string strName;       // compared without regard to letter case
    EHttpHeaderMatch eMatch = EHttpHeaderMatch::Exact;
    std::string strValue;
};

// How a JSON value at a pointer is checked.
enum class EJsonCompare { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Length, Exists,
                          Contains };

struct JsonExpectation {
    std::string strPointer;    // RFC 6901, checked when read
    EJsonCompare eCompare = EJsonCompare::Equal;
    // The expected value: a YAML scalar as written (bQuoted: written in quotes, so always a
    // string; else a number, true, false or null when it reads as one), or for a list or mapping
    // the JSON text it converts to (bJsonText).
    std::string strValue;
    bool bQuoted = false;
    bool bJsonText = false;
};

struct HttpExpectation {
    std::vector<HttpStatusMatch> vecStatuses; // any of them; the reader fills "2xx" when none given
    std::vector<HttpHeaderExpectation> vecHeaders;
    std::vector<std::string> vecBodyContains;
    std::vector<std::string> vecBodyMatches;  // ECMAScript regular expressions, checked when read
    std::vector<JsonExpectation> vecJson;
    std::optional<std::chrono::milliseconds> optMaxLatency;
};

enum class EHttpCaptureSource { JsonPointer, Header, Regex };

struct HttpCapture {
    std::string strName;       // an identifier; "${name}" in later steps
    EHttpCaptureSource eSource = EHttpCaptureSource::JsonPointer;
    std::string strWhat;       // the pointer, the header name or the regular expression
};

struct HttpRetry {
    std::chrono::milliseconds durEvery{1000};
    std::chrono::milliseconds durWithin{0};
};

struct HttpStepSpec {
    std::string strMethod = "GET";
    std::string strUrl;
    std::vector<std::pair<std::string, std::string>> vecHeaders;
    std::string strBody;       // body:, or json: converted to its JSON text
    bool bJsonBody = false;    // sent with Content-Type: application/json unless headers name one
    EHttpAuthKind eAuth = EHttpAuthKind::None;
    std::string strLogin;
    std::string strSecretEnv;  // the environment variable holding the password or the token
    std::string strCaCertFile; // empty: the system's store
    bool bInsecure = false;
    std::chrono::milliseconds durTimeout{5000};
    bool bFollowRedirects = false;
    HttpExpectation expect;
    std::vector<HttpCapture> vecCaptures;
    std::optional<HttpRetry> optRetry;
};
