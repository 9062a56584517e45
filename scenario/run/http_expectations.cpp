#include "scenario/run/http_expectations.h"

#include <nlohmann/json.hpp>

#include "http/http_message.h"
#include "http/text_case.h"
#include "scenario/run/bounded_regex.h"

namespace {

using Json = nlohmann::json;

// The first bytes of a body that is not JSON, for the message that says so.
constexpr size_t kNotJsonPreviewBytes = 64;

std::string StatusText(const HttpStatusMatch& match)
{
    return match.nClass != 0 ? std::to_string(match.nClass) + "xx" : std::to_string(match.nCode);
}

// The expected value as JSON: a quoted scalar is a string; a plain one a number, true, false or
// null when it reads as one, else a string.
Json ExpectedJson(const JsonExpectation& expectation)
{
    if (expectation.bJsonText || !expectation.bQuoted) {
        Json parsed = Json::parse(expectation.strValue, nullptr, false);
        if (!parsed.is_discarded() &&
            (expectation.bJsonText || parsed.is_number() || parsed.is_boolean() || parsed.is_null()))
            return parsed;
    }
    return Json(expectation.strValue);
}

const char* CompareText(EJsonCompare compare)
{
    switch (compare) {
    case EJsonCompare::NotEqual:
        return "!= ";
    case EJsonCompare::Less:
        return "< ";
    case EJsonCompare::LessEqual:
        return "<= ";
    case EJsonCompare::Greater:
        return "> ";
    case EJsonCompare::GreaterEqual:
        return ">= ";
    case EJsonCompare::Contains:
        return "to contain ";
    default:
        return "";
    }
}

bool Contains(const Json& seen, const Json& wanted)
{
    if (seen.is_string() && wanted.is_string())
        return seen.get<std::string>().find(wanted.get<std::string>()) != std::string::npos;
    if (seen.is_array()) {
        for (const Json& item : seen)
            if (item == wanted)
                return true;
        return false;
    }
    if (seen.is_object() && wanted.is_string())
        return seen.contains(wanted.get<std::string>());
    return false;
}

// The check of one pointer; empty when it holds.
std::string CheckJson(const JsonExpectation& expectation, const Json& document)
{
    const Json::json_pointer pointer(expectation.strPointer);
    const bool present = document.contains(pointer);
    const std::string prefix = expectation.strPointer + ": expected ";
    if (expectation.eCompare == EJsonCompare::Exists) {
        const bool wanted = expectation.strValue == "true";
        if (present == wanted)
            return std::string();
        return wanted ? prefix + "a value, seen nothing"
                      : prefix + "nothing, seen " + document.at(pointer).dump();
    }
    const Json expected = ExpectedJson(expectation);
    if (!present) {
        const std::string what = expectation.eCompare == EJsonCompare::Length
                                     ? "length " + expectation.strValue
                                     : CompareText(expectation.eCompare) + expected.dump();
        return prefix + what + ", seen nothing";
    }
    const Json& seen = document.at(pointer);
    switch (expectation.eCompare) {
    case EJsonCompare::Equal:
        return seen == expected ? std::string() : prefix + expected.dump() + ", seen " + seen.dump();
    case EJsonCompare::NotEqual:
        return seen != expected ? std::string() : prefix + "!= " + expected.dump() + ", seen " + seen.dump();
    case EJsonCompare::Length: {
        if (!seen.is_array() && !seen.is_object() && !seen.is_string())
            return prefix + "length " + expectation.strValue + ", seen " + seen.dump() + " (no length)";
        const size_t length = seen.is_string() ? seen.get<std::string>().size() : seen.size();
        return std::to_string(length) == expectation.strValue
                   ? std::string()
                   : prefix + "length " + expectation.strValue + ", seen length " +
                         std::to_string(length);
    }
    case EJsonCompare::Contains:
        return Contains(seen, expected) ? std::string()
                                        : prefix + "to contain " + expected.dump() + ", seen " + seen.dump();
    default:
        break;
    }
    // Orderings compare numbers with numbers and strings with strings only.
    const bool comparable = (seen.is_number() && expected.is_number()) ||
                            (seen.is_string() && expected.is_string());
    bool holds = false;
    if (comparable) {
        switch (expectation.eCompare) {
        case EJsonCompare::Less:
            holds = seen < expected;
            break;
        case EJsonCompare::LessEqual:
            holds = seen <= expected;
            break;
        case EJsonCompare::Greater:
            holds = seen > expected;
            break;
        default:
            holds = seen >= expected;
            break;
        }
    }
    if (holds)
        return std::string();
    return prefix + CompareText(expectation.eCompare) + expected.dump() + ", seen " + seen.dump() +
           (comparable ? "" : " (not comparable)");
}

std::string Quoted(const std::string& text)
{
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ParseBody(const HttpAnswer& answer, Json& document, std::string& failure)
{
    document = Json::parse(answer.strBody, nullptr, false);
    if (!document.is_discarded())
        return true;
    failure = "not JSON: " + Quoted(answer.strBody.substr(0, kNotJsonPreviewBytes)) +
              (answer.strBody.size() > kNotJsonPreviewBytes ? "..." : "");
    return false;
}

} // namespace

std::vector<std::string> CheckHttpAnswer(const HttpExpectation& expect, const HttpAnswer& answer)
{
    std::vector<std::string> failures;
    bool statusOk = expect.statuses.empty();
    std::string wanted;
    for (const HttpStatusMatch& match : expect.statuses) {
        statusOk = statusOk || (match.nClass != 0 ? answer.nStatus / 100 == match.nClass
                                                  : answer.nStatus == match.nCode);
        wanted += (wanted.empty() ? "" : " or ") + StatusText(match);
    }
    if (!statusOk)
        failures.push_back("status: expected " + wanted + ", seen " + std::to_string(answer.nStatus));
    for (const HttpHeaderExpectation& header : expect.headers) {
        const std::string name = "header " + header.strName;
        const bool contains = header.eMatch == EHttpHeaderMatch::Contains;
        const std::string expected = (contains ? "to contain " : "") + Quoted(header.strValue);
        // HttpHeaderValue gives empty for an absent header; an empty one present is told apart.
        const std::string value = HttpHeaderValue(answer.strHeader, header.strName);
        const bool present = !value.empty() ||
                             ("\r\n" + ToLowerAscii(answer.strHeader))
                                     .find("\r\n" + ToLowerAscii(header.strName) + ":") != std::string::npos;
        if (!present) {
            failures.push_back(name + ": expected " + expected + ", seen nothing");
            continue;
        }
        const bool holds = contains ? value.find(header.strValue) != std::string::npos
                                    : value == header.strValue;
        if (!holds)
            failures.push_back(name + ": expected " + expected + ", seen " + Quoted(value));
    }
    const std::string bodyStart = Quoted(answer.strBody.substr(0, kNotJsonPreviewBytes)) +
                                  (answer.strBody.size() > kNotJsonPreviewBytes ? "..." : "");
    for (const std::string& text : expect.bodyContains) {
        if (answer.strBody.find(text) == std::string::npos)
            failures.push_back("body: expected to contain " + Quoted(text) + ", seen " + bodyStart);
    }
    for (const std::string& pattern : expect.bodyMatches) {
        // Checked when the file was read; a matcher that gives up counts as not matching.
        if (SearchRegexBounded(answer.strBody, pattern, nullptr) != 1)
            failures.push_back("body: expected to match " + Quoted(pattern) + ", seen " + bodyStart);
    }
    if (!expect.json.empty()) {
        Json document;
        std::string failure;
        if (!ParseBody(answer, document, failure)) {
            failures.push_back(failure);
        } else {
            for (const JsonExpectation& expectation : expect.json) {
                std::string problem;
                try {
                    problem = CheckJson(expectation, document);
                } catch (const Json::exception&) {
                    // A pointer step the document cannot take ("/list/x" on a list).
                    problem = expectation.strPointer + ": expected a value, seen nothing";
                }
                if (!problem.empty())
                    failures.push_back(std::move(problem));
            }
        }
    }
    if (expect.optMaxLatency &&
        answer.latency > std::chrono::duration_cast<std::chrono::nanoseconds>(*expect.optMaxLatency)) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(answer.latency).count();
        failures.push_back("latency: expected at most " + std::to_string(expect.optMaxLatency->count()) +
                           "ms, seen " + std::to_string(ms) + "ms");
    }
    return failures;
}

bool TakeHttpCaptures(const std::vector<HttpCapture>& captures, const HttpAnswer& answer,
                      std::vector<CapturedValue>& values, std::string& failure)
{
    values.clear();
    Json document;
    bool parsed = false;
    for (const HttpCapture& capture : captures) {
        const std::string prefix = "capture " + capture.strName + ": ";
        CapturedValue value;
        value.strName = capture.strName;
        switch (capture.eSource) {
        case EHttpCaptureSource::JsonPointer: {
            if (!parsed) {
                std::string problem;
                if (!ParseBody(answer, document, problem)) {
                    failure = prefix + problem;
                    return false;
                }
                parsed = true;
            }
            try {
                const Json& found = document.at(Json::json_pointer(capture.strWhat));
                value.strValue = found.is_string() ? found.get<std::string>() : found.dump();
            } catch (const Json::exception&) {
                failure = prefix + capture.strWhat + ": nothing there";
                return false;
            }
            break;
        }
        case EHttpCaptureSource::Header:
            value.strValue = HttpHeaderValue(answer.strHeader, capture.strWhat);
            if (value.strValue.empty()) {
                failure = prefix + "no header " + capture.strWhat + " in the answer";
                return false;
            }
            break;
        case EHttpCaptureSource::Regex: {
            if (SearchRegexBounded(answer.strBody, capture.strWhat, &value.strValue) != 1) {
                failure = prefix + Quoted(capture.strWhat) + " matches nothing in the body";
                return false;
            }
            break;
        }
        }
        values.push_back(std::move(value));
    }
    return true;
}
