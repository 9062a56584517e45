/*
 * Compares an HTTP answer with what a step expects of it and takes named values out of it.
 * CheckHttpAnswer goes through status, headers, body texts, patterns, JSON pointers and latency in
 * that order and gathers the failures, while TakeHttpCaptures stops at its first one. For JSON,
 * CheckJson has ExpectedJson give the written value a type, then compares it with what the pointer
 * finds. Failures leave as CheckObservation records holding the expected and seen texts, not
 * finished sentences. Each of the two entry points parses the body for itself, and only when
 * something asks for JSON.
 */
#include "scenario/run/http_expectations.h"

#include <nlohmann/json.hpp>

#include "http/http_message.h"
#include "http/text_case.h"
#include "scenario/run/bounded_regex.h"
#include "scenario/scenario_limits.h"

namespace {

using Json = nlohmann::json;

// A class of 0 means that an exact code is wanted: class 2 gives "2xx", class 0 with code 404
// gives "404".
std::string StatusText(const HttpStatusMatch& match)
{
    return match.nClass != 0 ? std::to_string(match.nClass) + "xx" : std::to_string(match.nCode);
}

// The expected value as JSON: a quoted scalar is a string; a plain one a number, true, false or
// null when it reads as one, else a string.
Json ExpectedJson(const JsonExpectation& expectation)
{
    // Plain 12 becomes a number and plain true a boolean, but plain [1] stays the string "[1]"
    // unless bJsonText is set, which makes it an array. The last argument of parse turns off
    // exceptions: text that is not JSON comes back discarded and falls through to the string
    // below.
    if (expectation.bJsonText || !expectation.bQuoted) {
        Json parsed = Json::parse(expectation.strValue, nullptr, false);
        if (!parsed.is_discarded() &&
            (expectation.bJsonText || parsed.is_number() || parsed.is_boolean() || parsed.is_null()))
            return parsed;
    }
    return Json(expectation.strValue);
}

// CheckJson deals with Exists before it calls this, so the default stands for Equal there.
ECheckRelation RelationOf(EJsonCompare compare)
{
    switch (compare) {
    case EJsonCompare::NotEqual:
        return ECheckRelation::NotEqual;
    case EJsonCompare::Less:
        return ECheckRelation::Less;
    case EJsonCompare::LessEqual:
        return ECheckRelation::LessEqual;
    case EJsonCompare::Greater:
        return ECheckRelation::Greater;
    case EJsonCompare::GreaterEqual:
        return ECheckRelation::GreaterEqual;
    case EJsonCompare::Contains:
        return ECheckRelation::Contains;
    case EJsonCompare::Length:
        return ECheckRelation::Length;
    default:
        return ECheckRelation::Equal;
    }
}

// Text in text is a substring search, an array needs one element equal to the wanted value as a
// whole, and an object is asked for a key. Types count: [1, 12] contains the number 1 but not the
// string "1". Other pairings do not hold.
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

// A check of the JSON Pointer expectation.strPointer that did not hold.
CheckObservation JsonCheck(const JsonExpectation& expectation, ECheckRelation relation, std::string expected,
                           std::optional<std::string> seen, ECheckNote note = ECheckNote::None)
{
    CheckObservation check;
    check.strSubject = expectation.strPointer;
    check.eRelation = relation;
    check.strExpected = std::move(expected);
    check.optSeen = std::move(seen);
    check.eNote = note;
    return check;
}

// The check of one pointer; empty when it holds.
std::optional<CheckObservation> CheckJson(const JsonExpectation& expectation, const Json& document)
{
    // Throws when the pointer's text is malformed; CheckHttpAnswer catches that and records a
    // failure for this expectation.
    const Json::json_pointer pointer(expectation.strPointer);
    const bool present = document.contains(pointer);
    if (expectation.eCompare == EJsonCompare::Exists) {
        // Only the exact text "true" asks for the value to be present; any other text asks for it
        // to be absent.
        const bool wanted = expectation.strValue == "true";
        if (present == wanted)
            return std::nullopt;
        return wanted ? JsonCheck(expectation, ECheckRelation::Present, "", std::nullopt)
                      : JsonCheck(expectation, ECheckRelation::Absent, "", document.at(pointer).dump());
    }
    const Json expected = ExpectedJson(expectation);
    const ECheckRelation relation = RelationOf(expectation.eCompare);
    // A length is expected as written, every other value as JSON.
    const std::string expectedText =
        expectation.eCompare == EJsonCompare::Length ? expectation.strValue : expected.dump();
    // A missing value fails each of the remaining comparisons, NotEqual included. The empty seen
    // value tells this apart from a JSON null that is there, which is reported as "null".
    if (!present)
        return JsonCheck(expectation, relation, expectedText, std::nullopt);
    const Json& seen = document.at(pointer);
    switch (expectation.eCompare) {
    case EJsonCompare::Equal:
        if (seen == expected)
            return std::nullopt;
        return JsonCheck(expectation, relation, expectedText, seen.dump());
    case EJsonCompare::NotEqual:
        if (seen != expected)
            return std::nullopt;
        return JsonCheck(expectation, relation, expectedText, seen.dump());
    case EJsonCompare::Length: {
        if (!seen.is_array() && !seen.is_object() && !seen.is_string())
            return JsonCheck(expectation, relation, expectedText, seen.dump(), ECheckNote::NoLength);
        // The library's size() gives 1 for any JSON string, so a string is measured through its
        // own text. That counts UTF-8 bytes: "é" has length 2. Arrays count elements and objects
        // count keys.
        const size_t length = seen.is_string() ? seen.get<std::string>().size() : seen.size();
        // Compared as text, so the expected length has to be written in plain digits: 3 matches
        // three elements, 03 does not.
        if (std::to_string(length) == expectation.strValue)
            return std::nullopt;
        return JsonCheck(expectation, relation, expectedText, std::to_string(length));
    }
    case EJsonCompare::Contains:
        if (Contains(seen, expected))
            return std::nullopt;
        return JsonCheck(expectation, relation, expectedText, seen.dump());
    default:
        break;
    }
    // Orderings compare numbers with numbers and strings with strings only.
    const bool comparable = (seen.is_number() && expected.is_number()) ||
                            (seen.is_string() && expected.is_string());
    bool holds = false;
    // The library also orders values of different types, by type, so without this guard the string
    // "5" would count as greater than the number 3. Two strings compare byte by byte, which puts
    // "10" before "9".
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
        // GreaterEqual ends up here; the comparisons that are not orderings have returned above.
        default:
            holds = seen >= expected;
            break;
        }
    }
    if (holds)
        return std::nullopt;
    return JsonCheck(expectation, relation, expectedText, seen.dump(),
                     comparable ? ECheckNote::None : ECheckNote::NotComparable);
}

std::string Quoted(const std::string& text)
{
    // The replace handler puts a replacement character where bytes are not valid UTF-8; the
    // default handler would throw on them. Header values and body bytes come from the other side
    // and can hold anything. Line breaks come out escaped, so the text stays on one line.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The first bytes of a body, quoted, for a check that shows what came instead.
std::string BodyStart(const std::string& body)
{
    // The cut may fall inside a multi-byte character, which Quoted then replaces. The dots stand
    // outside the quotes, so they cannot be taken for part of the body.
    return Quoted(body.substr(0, kNotJsonPreviewBytes)) + (body.size() > kNotJsonPreviewBytes ? "..." : "");
}

CheckObservation Check(std::string subject, ECheckRelation relation, std::string expected,
                       std::optional<std::string> seen)
{
    CheckObservation check;
    check.strSubject = std::move(subject);
    check.eRelation = relation;
    check.strExpected = std::move(expected);
    check.optSeen = std::move(seen);
    return check;
}

} // namespace

std::vector<CheckObservation> CheckHttpAnswer(const HttpExpectation& expect, const HttpAnswer& answer)
{
    std::vector<CheckObservation> failures;
    // With no statuses listed, any status passes.
    bool statusOk = expect.vecStatuses.empty();
    std::string wanted;
    for (const HttpStatusMatch& match : expect.vecStatuses) {
        // Integer division gives the class: 204 / 100 is 2 and matches 2xx. The loop runs on after
        // a match because wanted has to name every alternative, as in "200 or 2xx".
        statusOk = statusOk || (match.nClass != 0 ? answer.nStatus / 100 == match.nClass
                                                  : answer.nStatus == match.nCode);
        wanted += (wanted.empty() ? "" : " or ") + StatusText(match);
    }
    if (!statusOk)
        failures.push_back(Check("status", ECheckRelation::Equal, wanted, std::to_string(answer.nStatus)));
    for (const HttpHeaderExpectation& header : expect.vecHeaders) {
        const bool contains = header.eMatch == EHttpHeaderMatch::Contains;
        const ECheckRelation relation = contains ? ECheckRelation::Contains : ECheckRelation::Equal;
        // HttpHeaderValue gives empty for an absent header; an empty one present is told apart.
        const std::string value = HttpHeaderValue(answer.strHeader, header.strName);
        // The line break put in front lets a name at the very start of the block match like the
        // later ones. Together with the colon it ties the search to a whole name: looking for X-Id
        // finds neither X-Id-Old nor the same word inside a value.
        const bool present = !value.empty() ||
                             ("\r\n" + ToLowerAscii(answer.strHeader))
                                     .find("\r\n" + ToLowerAscii(header.strName) + ":") != std::string::npos;
        if (!present) {
            failures.push_back(Check("header " + header.strName, relation, Quoted(header.strValue), std::nullopt));
            continue;
        }
        // The value is compared with case, unlike the name.
        const bool holds = contains ? value.find(header.strValue) != std::string::npos
                                    : value == header.strValue;
        if (!holds)
            failures.push_back(Check("header " + header.strName, relation, Quoted(header.strValue), Quoted(value)));
    }
    for (const std::string& text : expect.vecBodyContains) {
        if (answer.strBody.find(text) == std::string::npos)
            failures.push_back(Check("body", ECheckRelation::Contains, Quoted(text), BodyStart(answer.strBody)));
    }
    for (const std::string& pattern : expect.vecBodyMatches) {
        // Checked when the file was read; a matcher that gives up counts as not matching.
        if (SearchRegexBounded(answer.strBody, pattern, nullptr) != 1)
            failures.push_back(Check("body", ECheckRelation::Matches, Quoted(pattern), BodyStart(answer.strBody)));
    }
    if (!expect.vecJson.empty()) {
        Json document = Json::parse(answer.strBody, nullptr, false);
        if (document.is_discarded()) {
            CheckObservation check;
            check.eKind = ECheckKind::NotJson;
            check.optSeen = BodyStart(answer.strBody);
            failures.push_back(std::move(check));
        } else {
            for (const JsonExpectation& expectation : expect.vecJson) {
                std::optional<CheckObservation> problem;
                // The try sits inside the loop so that an exception costs only its own expectation
                // and the rest are still checked.
                try {
                    problem = CheckJson(expectation, document);
                } catch (const Json::exception&) {
                    // A pointer step the document cannot take ("/list/x" on a list).
                    problem = JsonCheck(expectation, ECheckRelation::Present, "", std::nullopt);
                }
                if (problem)
                    failures.push_back(std::move(*problem));
            }
        }
    }
    // Compared in nanoseconds, so a 500 ms limit passes at exactly 500 ms and fails at 500.2 ms.
    if (expect.optMaxLatency &&
        answer.durLatency > std::chrono::duration_cast<std::chrono::nanoseconds>(*expect.optMaxLatency)) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(answer.durLatency).count();
        CheckObservation check = Check("latency", ECheckRelation::AtMost,
                                       std::to_string(expect.optMaxLatency->count()), std::to_string(ms));
        check.strUnit = "ms";
        failures.push_back(std::move(check));
    }
    return failures;
}

bool TakeHttpCaptures(const std::vector<HttpCapture>& captures, const HttpAnswer& answer,
                      std::vector<CapturedValue>& values, CheckObservation& failure)
{
    // When a later capture fails, values keeps the ones taken before it, so callers should use it
    // only after true.
    values.clear();
    Json document;
    // Set once the body has parsed, so several pointer captures share one parse and a step with
    // only header or regex captures needs none.
    bool parsed = false;
    const auto fail = [&failure](const HttpCapture& capture, ECheckKind kind, std::string expected,
                                 std::optional<std::string> seen) {
        // Starts from a fresh record so that nothing the caller left in failure shows through. The
        // lambda returns false so that a case can record and leave in one statement.
        failure = CheckObservation();
        failure.eKind = kind;
        failure.strSubject = capture.strName;
        failure.strExpected = std::move(expected);
        failure.optSeen = std::move(seen);
        return false;
    };
    for (const HttpCapture& capture : captures) {
        CapturedValue value;
        value.strName = capture.strName;
        switch (capture.eSource) {
        case EHttpCaptureSource::JsonPointer: {
            if (!parsed) {
                document = Json::parse(answer.strBody, nullptr, false);
                if (document.is_discarded())
                    return fail(capture, ECheckKind::CaptureNotJson, "", BodyStart(answer.strBody));
                parsed = true;
            }
            try {
                const Json& found = document.at(Json::json_pointer(capture.strWhat));
                // A string is taken without its quotes, anything else as JSON text: "abc" gives
                // abc, 7 gives 7, and a null that is present gives the text null.
                value.strValue = found.is_string() ? found.get<std::string>() : found.dump();
            } catch (const Json::exception&) {
                return fail(capture, ECheckKind::CaptureNothing, capture.strWhat, std::nullopt);
            }
            break;
        }
        case EHttpCaptureSource::Header:
            value.strValue = HttpHeaderValue(answer.strHeader, capture.strWhat);
            // An empty header counts as not found here, whereas CheckHttpAnswer treats it as
            // present.
            if (value.strValue.empty())
                return fail(capture, ECheckKind::CaptureNoHeader, capture.strWhat, std::nullopt);
            break;
        case EHttpCaptureSource::Regex: {
            // The value is group 1 if it took part: id=([0-9]+) on "id=42" captures 42. An empty
            // match still counts as found; no match and a failed search are reported alike.
            if (SearchRegexBounded(answer.strBody, capture.strWhat, &value.strValue) != 1)
                return fail(capture, ECheckKind::CaptureNoMatch, Quoted(capture.strWhat), std::nullopt);
            break;
        }
        }
        values.push_back(std::move(value));
    }
    return true;
}
