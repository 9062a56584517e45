/*
 * Turns the YAML mapping of one HTTP step into the HttpStepSpec inside a ScenarioStep, checking
 * names, pointers, patterns and the URL's shape while the scenario is being read. Control enters
 * at ReadHttpStep, which reads the request first, then the expectations, the retry rule and the
 * captures. One CYamlFields object is passed down through the reading helpers, which take scalars
 * from it and record problems in it at the node they concern. Where it can, reading goes on after
 * a problem so that one pass reports several. A false result therefore may leave partly filled
 * values behind, and the step must not be run from them.
 */
#include "scenario/read/http_step_reader.h"

#include <cstdlib>
#include <regex>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "http/http_request.h"
#include "scenario/read/duration.h"
#include "scenario/read/yaml_fields.h"

namespace {

struct CompareName {
    const char* pKey;
    EJsonCompare eCompare;
};
// The comparison keys ReadJsonExpectations accepts inside a mapping. A new row also needs its name
// in that function's error text, and its own branch there if its operand is not a plain value, as
// length and exists have.
constexpr CompareName kCompares[] = {
    {"==", EJsonCompare::Equal},      {"!=", EJsonCompare::NotEqual},
    {"<", EJsonCompare::Less},        {"<=", EJsonCompare::LessEqual},
    {">", EJsonCompare::Greater},     {">=", EJsonCompare::GreaterEqual},
    {"length", EJsonCompare::Length}, {"exists", EJsonCompare::Exists},
    {"contains", EJsonCompare::Contains}};

// Accepts ASCII letters, digits and '_' by explicit ranges, so the locale has no say. Empty text
// is refused, which also catches a non-scalar capture key, because ReadCaptures passes that on as
// an empty string. "id_2" passes, "2id" does not.
bool IsIdentifier(const std::string& text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The text with each "${...}" replaced by "1", for checking the shape of a template whose run
// values are not known yet.
std::string WithPlaceholders(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The escape has to be tested before the plain reference, and all three characters are
        // consumed together. Otherwise the "${" inside "$${" would be taken for a reference. The
        // loop's own ++i steps over the third character.
        if (text.compare(i, 3, "$${") == 0) {
            out += "${";
            i += 2;
        } else if (text.compare(i, 2, "${") == 0 && text.find('}', i) != std::string::npos) {
            out += '1';
            i = text.find('}', i);
        } else {
            out += text[i];
        }
    }
    return out;
}

// A YAML value as JSON: a quoted scalar is a string, a plain one a number, true, false or null
// when it reads as one. Scalars are read with fields (variables filled in). False on a problem.
bool ToJson(CYamlFields& fields, const YAML::Node& node, const std::string& key, nlohmann::json& out)
{
    if (node.IsNull()) {
        out = nullptr;
        return true;
    }
    if (node.IsSequence()) {
        out = nlohmann::json::array();
        bool ok = true;
        for (const YAML::Node& item : node) {
            nlohmann::json value;
            // The recursive call stands before "&& ok" so that it still runs after an earlier item
            // failed, and the problems of later items are recorded too. The same order is kept
            // throughout these readers.
            ok = ToJson(fields, item, key, value) && ok;
            out.push_back(std::move(value));
        }
        return ok;
    }
    if (node.IsMap()) {
        out = nlohmann::json::object();
        bool ok = true;
        for (const auto& entry : node) {
            std::string name;
            nlohmann::json value;
            // When the key cannot be read, its value is skipped by the short circuit and a null is
            // stored, but the result is false by then. Two keys that read as the same text leave
            // only the later value.
            ok = fields.Text(entry.first, key, name) && ToJson(fields, entry.second, key, value) && ok;
            out[name] = std::move(value);
        }
        return ok;
    }
    std::string text;
    if (!fields.Text(node, key, text))
        return false;
    // yaml-cpp gives a quoted scalar the tag "!", which is how "5" stays a string while a plain 5
    // becomes a number.
    if (node.Tag() != "!") {
        // The false argument makes the parser return a discarded value instead of throwing, since
        // ordinary words such as hello are expected here and simply become strings. Text that
        // parses as an array, an object or a quoted string also stays text, because just numbers,
        // booleans and null are taken over.
        const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_discarded() && (parsed.is_number() || parsed.is_boolean() || parsed.is_null())) {
            out = parsed;
            return true;
        }
    }
    out = text;
    return true;
}

// Builds a JSON Pointer only to see whether the library throws. "a/b" fails because it lacks the
// leading slash, and "/a~2" fails because '~' must be followed by 0 or 1.
bool CheckPointer(CYamlFields& fields, const YAML::Node& node, const std::string& key,
                  const std::string& pointer)
{
    try {
        nlohmann::json::json_pointer parsed(pointer);
        (void)parsed;
        return true;
    } catch (const nlohmann::json::exception& error) {
        fields.Problem(node, key + ": '" + pointer + "' is not a JSON Pointer (write /a/0/b; ~0 "
                                   "for '~', ~1 for '/')");
        return false;
    }
}

// Compiles the pattern and drops the result, so that a bad one such as "a(b" is reported at its
// place in the file with the library's own reason. The pattern must be in its final form by now,
// since a reference filled in later would not be covered by this check.
bool CheckRegex(CYamlFields& fields, const YAML::Node& node, const std::string& key,
                const std::string& pattern)
{
    try {
        std::regex compiled(pattern, std::regex::ECMAScript);
        (void)compiled;
        return true;
    } catch (const std::regex_error& error) {
        fields.Problem(node, key + ": '" + pattern + "' is not a regular expression: " + error.what());
        return false;
    }
}

// Appends one match for each status read. A list is handled by calling itself per item into the
// same vector, so nested lists end up flat and the good items of a list are kept beside the bad
// ones.
bool ReadStatus(CYamlFields& fields, const YAML::Node& node, std::vector<HttpStatusMatch>& statuses)
{
    if (node.IsSequence() && node.size() > 0) {
        bool ok = true;
        for (const YAML::Node& item : node)
            ok = ReadStatus(fields, item, statuses) && ok;
        return ok;
    }
    std::string text;
    if (!fields.Text(node, "expect.status", text))
        return false;
    // Just one of the two members is set and the other stays 0: "2xx" gives nClass 2 and nCode 0,
    // while "404" gives nCode 404 and nClass 0.
    HttpStatusMatch match;
    if (text.size() == 3 && text[0] >= '1' && text[0] <= '5' && (text[1] == 'x' || text[1] == 'X') &&
        (text[2] == 'x' || text[2] == 'X')) {
        match.nClass = text[0] - '0';
    } else if (text.size() == 3 && text.find_first_not_of("0123456789") == std::string::npos &&
               text[0] >= '1' && text[0] <= '5') {
        // The conditions above leave exactly three digits with the first in 1..5, so atoi can
        // neither fail nor overflow and the code lies in 100..599.
        match.nCode = std::atoi(text.c_str());
    } else {
        fields.Problem(node, "expect.status: '" + text + "' is not a status (a code 100..599, a "
                                                     "class like \"2xx\", or a list of them)");
        return false;
    }
    statuses.push_back(match);
    return true;
}

// Each key is a pointer. A plain value or a list under it means equality, while a mapping is read
// as comparisons, so a whole object can be compared only by wrapping it, as in {"==": {a: 1}}.
bool ReadJsonExpectations(CYamlFields& fields, const YAML::Node& node, std::vector<JsonExpectation>& out)
{
    if (!node.IsMap()) {
        fields.Problem(node, "expect.json: expected a mapping of JSON Pointers to values");
        return false;
    }
    bool ok = true;
    for (const auto& entry : node) {
        std::string pointer;
        if (!entry.first.IsScalar()) {
            fields.Problem(entry.first, "expect.json: a key must be a JSON Pointer");
            ok = false;
            continue;
        }
        // The pointer is taken raw from the node and not through fields.Text, unlike the expected
        // values below.
        pointer = entry.first.Scalar();
        const std::string key = "expect.json." + pointer;
        if (!CheckPointer(fields, entry.first, "expect.json", pointer)) {
            ok = false;
            continue;
        }
        const YAML::Node& value = entry.second;
        JsonExpectation expectation;
        expectation.strPointer = pointer;
        if (value.IsMap()) {
            // Without this check an empty mapping would pass unnoticed, since the loop below would
            // add no expectation for it.
            if (value.size() == 0) {
                fields.Problem(value, key + ": an empty mapping compares nothing");
                ok = false;
            }
            for (const auto& compare : value) {
                const std::string op = compare.first.IsScalar() ? compare.first.Scalar() : std::string();
                const CompareName* found = nullptr;
                for (const CompareName& candidate : kCompares)
                    if (op == candidate.pKey)
                        found = &candidate;
                if (found == nullptr) {
                    fields.Problem(compare.first,
                                   key + ": unknown comparison '" + op +
                                       "' (==, !=, <, <=, >, >=, length, exists or contains; "
                                       "compare a whole object with ==)");
                    ok = false;
                    continue;
                }
                // Each comparison becomes an expectation of its own with the same pointer, so
                // {">=": 1, "<": 10} adds two entries. Copying the base keeps the flags set for
                // one comparison from leaking into the next.
                JsonExpectation one = expectation;
                one.eCompare = found->eCompare;
                if (one.eCompare == EJsonCompare::Length) {
                    int64_t length = 0;
                    ok = fields.Number(compare.second, key + ".length", 0, INT32_MAX, length) && ok;
                    // The length and the exists flag are stored as text, like other expected
                    // values, after being checked as a number or a flag: a length of 3 becomes
                    // "3".
                    one.strValue = std::to_string(length);
                } else if (one.eCompare == EJsonCompare::Exists) {
                    bool exists = true;
                    ok = fields.Flag(compare.second, key + ".exists", exists) && ok;
                    one.strValue = exists ? "true" : "false";
                } else if (compare.second.IsScalar()) {
                    ok = fields.Text(compare.second, key + "." + op, one.strValue) && ok;
                    one.bQuoted = compare.second.Tag() == "!";
                } else {
                    // Lists and mappings come here, and so does a plain null, which yaml-cpp does
                    // not count as a scalar. It is stored as the JSON text null.
                    nlohmann::json json;
                    ok = ToJson(fields, compare.second, key, json) && ok;
                    one.strValue = json.dump();
                    one.bJsonText = true;
                }
                out.push_back(std::move(one));
            }
            continue;
        }
        if (value.IsScalar()) {
            ok = fields.Text(value, key, expectation.strValue) && ok;
            expectation.bQuoted = value.Tag() == "!";
        } else {
            nlohmann::json json;
            ok = ToJson(fields, value, key, json) && ok;
            expectation.strValue = json.dump();
            expectation.bJsonText = true;
        }
        out.push_back(std::move(expectation));
    }
    return ok;
}

// Must be called with run templates switched on, as ReadHttpStep does, because the body_matches
// part below ends by switching them on, whatever their state was before.
bool ReadExpect(CYamlFields& fields, const YAML::Node& node, HttpExpectation& expect)
{
    if (!fields.CheckMap(node, "http step's expect",
                         {"status", "headers", "body_contains", "body_matches", "json", "max_latency"}))
        return false;
    bool ok = true;
    if (node["status"].IsDefined())
        ok = ReadStatus(fields, node["status"], expect.vecStatuses) && ok;
    const YAML::Node headers = node["headers"];
    if (headers.IsDefined()) {
        if (!headers.IsMap()) {
            fields.Problem(headers, "expect.headers: expected a mapping of header names to values");
            ok = false;
        } else {
            for (const auto& entry : headers) {
                HttpHeaderExpectation header;
                // A key that is not a scalar becomes an empty name, so it is refused by the token
                // check instead of making Scalar() meet a list or mapping.
                const std::string name = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
                if (!IsHttpToken(name)) {
                    fields.Problem(entry.first, "expect.headers: '" + name + "' is not a header name");
                    ok = false;
                    continue;
                }
                header.strName = name;
                const std::string key = "expect.headers." + name;
                if (entry.second.IsMap()) {
                    ok = fields.CheckMap(entry.second, key, {"contains"}) && ok;
                    // A mapping asks for a part of the header's value, while a scalar leaves
                    // eMatch at Exact: {contains: json} against application/json.
                    header.eMatch = EHttpHeaderMatch::Contains;
                    ok = fields.Text(entry.second["contains"], key + ".contains", header.strValue) && ok;
                } else {
                    ok = fields.Text(entry.second, key, header.strValue) && ok;
                }
                expect.vecHeaders.push_back(std::move(header));
            }
        }
    }
    // One text or a list of them, each a separate check.
    const auto readTexts = [&](const char* key, std::vector<std::string>& texts, bool regex) {
        const YAML::Node value = node[key];
        if (!value.IsDefined())
            return;
        // A single text is wrapped in a one-item list so that both forms take the same path. A bad
        // item is left out, and the rest are still read.
        std::vector<YAML::Node> items;
        if (value.IsSequence())
            for (const YAML::Node& item : value)
                items.push_back(item);
        else
            items.push_back(value);
        for (const YAML::Node& item : items) {
            std::string text;
            if (!fields.Text(item, std::string("expect.") + key, text)) {
                ok = false;
                continue;
            }
            if (regex && !CheckRegex(fields, item, std::string("expect.") + key, text)) {
                ok = false;
                continue;
            }
            texts.push_back(text);
        }
    };
    readTexts("body_contains", expect.vecBodyContains, false);
    {
        // A pattern is checked now, so it cannot wait for run values.
        fields.SetRunTemplates(false);
        readTexts("body_matches", expect.vecBodyMatches, true);
        // Has to follow directly, because the json expectations read next may hold references to
        // run values.
        fields.SetRunTemplates(true);
    }
    if (node["json"].IsDefined())
        ok = ReadJsonExpectations(fields, node["json"], expect.vecJson) && ok;
    if (node["max_latency"].IsDefined()) {
        std::chrono::milliseconds bound{0};
        ok = fields.Duration(node["max_latency"], "expect.max_latency", bound) && ok;
        expect.optMaxLatency = bound;
    }
    return ok;
}

// Reads each entry as a name with exactly one source. A capture whose pointer, header name or
// pattern fails its check is still added, so its name reaches ReadHttpStep; one whose name or
// mapping is wrong is dropped.
bool ReadCaptures(CYamlFields& fields, const YAML::Node& node, std::vector<HttpCapture>& captures)
{
    if (!node.IsMap()) {
        fields.Problem(node, "capture: expected a mapping of names to {json: POINTER}, "
                             "{header: NAME} or {regex: PATTERN}");
        return false;
    }
    bool ok = true;
    for (const auto& entry : node) {
        const std::string name = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
        if (!IsIdentifier(name)) {
            fields.Problem(entry.first, "capture: '" + name + "' is not a name (letters, digits "
                                        "and '_', not starting with a digit)");
            ok = false;
            continue;
        }
        const std::string key = "capture." + name;
        if (!fields.CheckMap(entry.second, key, {"json", "header", "regex"}) || entry.second.size() != 1) {
            if (entry.second.IsMap())
                fields.Problem(entry.second, key + ": give exactly one of json, header or regex");
            ok = false;
            continue;
        }
        HttpCapture capture;
        capture.strName = name;
        // The size check above leaves a single entry, so begin() is the whole mapping. Its key is
        // one of the three allowed ones, which is why the last branch below can take regex without
        // testing for it.
        const auto source = entry.second.begin();
        const std::string kind = source->first.Scalar();
        if (!fields.Text(source->second, key + "." + kind, capture.strWhat)) {
            ok = false;
            continue;
        }
        if (kind == "json") {
            capture.eSource = EHttpCaptureSource::JsonPointer;
            ok = CheckPointer(fields, source->second, key + ".json", capture.strWhat) && ok;
        } else if (kind == "header") {
            capture.eSource = EHttpCaptureSource::Header;
            if (!IsHttpToken(capture.strWhat)) {
                fields.Problem(source->second, key + ".header: '" + capture.strWhat +
                                                   "' is not a header name");
                ok = false;
            }
        } else {
            capture.eSource = EHttpCaptureSource::Regex;
            ok = CheckRegex(fields, source->second, key + ".regex", capture.strWhat) && ok;
        }
        captures.push_back(std::move(capture));
    }
    return ok;
}

// Stores the name of the environment variable, not its content, so the secret itself does not
// enter the step. A variable set to an empty text counts as set, since getenv returns null only
// for a missing one.
bool ReadSecretEnv(CYamlFields& fields, const YAML::Node& node, const std::string& key,
                   std::string& value)
{
    if (!fields.Text(node, key, value))
        return false;
    if (std::getenv(value.c_str()) == nullptr) {
        fields.Problem(node, key + ": the environment variable '" + value + "' is not set");
        return false;
    }
    return true;
}

// Fills eAuth, strLogin and strSecretEnv, the last of which holds the password's variable for
// basic and digest and the token's for bearer. Keys that belong to the other kinds are refused
// rather than ignored, so a mixed-up mapping is noticed.
bool ReadAuth(CYamlFields& fields, const YAML::Node& node, HttpStepSpec& http)
{
    if (!fields.CheckMap(node, "http.auth", {"kind", "login", "password_env", "token_env"}))
        return false;
    std::string kind;
    if (!fields.Text(node["kind"], "http.auth.kind", kind))
        return false;
    bool ok = true;
    if (kind == "basic" || kind == "digest") {
        http.eAuth = kind == "basic" ? EHttpAuthKind::Basic : EHttpAuthKind::Digest;
        ok = fields.Text(node["login"], "http.auth.login", http.strLogin) && ok;
        if (!node["password_env"].IsDefined()) {
            fields.Problem(node, "http.auth: " + kind + " needs password_env (the environment "
                                 "variable holding the password)");
            ok = false;
        } else {
            ok = ReadSecretEnv(fields, node["password_env"], "http.auth.password_env",
                               http.strSecretEnv) && ok;
        }
        if (node["token_env"].IsDefined()) {
            fields.Problem(node["token_env"], "http.auth.token_env: applies to kind: bearer");
            ok = false;
        }
    } else if (kind == "bearer") {
        http.eAuth = EHttpAuthKind::Bearer;
        if (!node["token_env"].IsDefined()) {
            fields.Problem(node, "http.auth: bearer needs token_env (the environment variable "
                                 "holding the token)");
            ok = false;
        } else {
            ok = ReadSecretEnv(fields, node["token_env"], "http.auth.token_env", http.strSecretEnv) && ok;
        }
        for (const char* key : {"login", "password_env"}) {
            if (node[key].IsDefined()) {
                fields.Problem(node[key], std::string("http.auth.") + key + ": applies to kind: "
                                                                            "basic or digest");
                ok = false;
            }
        }
    } else {
        fields.Problem(node["kind"], "http.auth.kind: must be basic, digest or bearer, not '" + kind + "'");
        return false;
    }
    return ok;
}

// Reads what is sent and how. Keys left out keep the defaults of HttpStepSpec, such as GET and a
// timeout of 5000 ms; url is the one key that must be there.
bool ReadRequest(CYamlFields& fields, const YAML::Node& node, HttpStepSpec& http)
{
    if (!fields.CheckMap(node, "http", {"method", "url", "headers", "body", "json", "auth", "tls",
                                        "timeout", "follow_redirects"}))
        return false;
    bool ok = true;
    if (node["method"].IsDefined()) {
        if (fields.Text(node["method"], "http.method", http.strMethod) && !IsHttpToken(http.strMethod)) {
            fields.Problem(node["method"], "http.method: '" + http.strMethod +
                                               "' is not a method (letters and other token characters, "
                                               "like GET or PROPFIND)");
            ok = false;
        }
    }
    if (!node["url"].IsDefined()) {
        fields.Problem(node, "http: missing required key 'url'");
        ok = false;
    } else if (fields.Text(node["url"], "http.url", http.strUrl)) {
        // Only the copy with placeholders is parsed, and the parts are thrown away. strUrl keeps
        // its references for the runner to fill in.
        HttpUrl url;
        std::string problem;
        if (!ParseHttpUrl(WithPlaceholders(http.strUrl), url, problem)) {
            fields.Problem(node["url"], "http.url: '" + http.strUrl + "' does not parse: " + problem);
            ok = false;
        }
    } else {
        ok = false;
    }
    const YAML::Node headers = node["headers"];
    if (headers.IsDefined()) {
        if (!headers.IsMap()) {
            fields.Problem(headers, "http.headers: expected a mapping of header names to values");
            ok = false;
        } else {
            for (const auto& entry : headers) {
                const std::string name = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
                std::string value;
                if (!IsHttpToken(name)) {
                    fields.Problem(entry.first, "http.headers: '" + name + "' is not a header name");
                    ok = false;
                } else if (fields.Text(entry.second, "http.headers." + name, value)) {
                    http.vecHeaders.emplace_back(name, value);
                } else {
                    ok = false;
                }
            }
        }
    }
    // With both keys present neither is read, because there would be no telling which one is the
    // body.
    if (node["body"].IsDefined() && node["json"].IsDefined()) {
        fields.Problem(node["json"], "http: body and json in one step (json is the body, sent as "
                                     "application/json)");
        ok = false;
    } else if (node["body"].IsDefined()) {
        ok = fields.Text(node["body"], "http.body", http.strBody) && ok;
    } else if (node["json"].IsDefined()) {
        nlohmann::json body;
        ok = ToJson(fields, node["json"], "http.json", body) && ok;
        // The body is the compact dump, and nlohmann::json sorts object keys by name: {b: "1", a:
        // 1} is sent as {"a":1,"b":"1"}, not in the order of the file.
        http.strBody = body.dump();
        http.bJsonBody = true;
    }
    if (node["auth"].IsDefined())
        ok = ReadAuth(fields, node["auth"], http) && ok;
    const YAML::Node tls = node["tls"];
    if (tls.IsDefined() && fields.CheckMap(tls, "http.tls", {"cacert", "insecure"})) {
        if (tls["insecure"].IsDefined())
            ok = fields.Flag(tls["insecure"], "http.tls.insecure", http.bInsecure) && ok;
        if (tls["cacert"].IsDefined()) {
            // stat follows symbolic links, so a link to a regular file is accepted and a directory
            // is not. A relative path is looked up from the working directory of the process.
            struct stat info {};
            if (!fields.Text(tls["cacert"], "http.tls.cacert", http.strCaCertFile)) {
                ok = false;
            } else if (::stat(http.strCaCertFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                fields.Problem(tls["cacert"], "http.tls.cacert: '" + http.strCaCertFile +
                                                  "' is not a readable file");
                ok = false;
            }
        }
        // Tests the flag's value and not its presence, so insecure: false beside cacert is
        // accepted.
        if (http.bInsecure && !http.strCaCertFile.empty()) {
            fields.Problem(tls["insecure"], "http.tls.insecure: cannot go with cacert");
            ok = false;
        }
    } else if (tls.IsDefined()) {
        ok = false;
    }
    if (node["timeout"].IsDefined())
        ok = fields.Duration(node["timeout"], "http.timeout", http.durTimeout) && ok;
    // Checked even without the key; the default of 5000 ms passes.
    if (http.durTimeout.count() <= 0) {
        fields.Problem(node["timeout"], "http.timeout: must be longer than 0");
        ok = false;
    }
    if (node["follow_redirects"].IsDefined())
        ok = fields.Flag(node["follow_redirects"], "http.follow_redirects", http.bFollowRedirects) && ok;
    return ok;
}

} // namespace

// Expects step.strName to be filled already if the file names the step, since the name key is
// allowed here but not read. A wrong key in the step does not stop the rest from being read.
bool ReadHttpStep(CYamlFields& fields, const YAML::Node& node, ScenarioStep& step)
{
    bool ok = fields.CheckMap(node, "http step", {"name", "http", "expect", "capture", "retry"});
    HttpStepSpec& http = step.http;
    {
        // The enclosing block sets how long this object lives: the request and the expectations
        // are read while it exists, retry and capture after it is gone. Moving a read across the
        // closing brace changes how its texts are treated.
        CRunTemplateScope templates(fields);
        ok = ReadRequest(fields, node["http"], http) && ok;
        if (node["expect"].IsDefined())
            ok = ReadExpect(fields, node["expect"], http.expect) && ok;
    }
    // Without any status the step would have nothing to say about success, so class 2 is filled
    // in, whether expect is missing altogether or just lacks status.
    if (http.expect.vecStatuses.empty())
        http.expect.vecStatuses.push_back(HttpStatusMatch{0, 2});
    const YAML::Node retry = node["retry"];
    if (retry.IsDefined() && fields.CheckMap(retry, "retry", {"every", "within"})) {
        // Starts with an interval of 1000 ms, so {within: 10s} alone is enough; within has to be
        // written.
        HttpRetry value;
        if (retry["every"].IsDefined())
            ok = fields.Duration(retry["every"], "retry.every", value.durEvery) && ok;
        if (!retry["within"].IsDefined()) {
            fields.Problem(retry, "retry: missing required key 'within'");
            ok = false;
        } else {
            ok = fields.Duration(retry["within"], "retry.within", value.durWithin) && ok;
        }
        if (value.durEvery.count() <= 0) {
            fields.Problem(retry["every"], "retry.every: must be longer than 0");
            ok = false;
        }
        http.optRetry = value;
    } else if (retry.IsDefined()) {
        ok = false;
    }
    if (node["capture"].IsDefined()) {
        // Comes after the request and the expectations on purpose: the names are added to fields
        // once this step's own texts have been read, so they serve the steps that follow.
        ok = ReadCaptures(fields, node["capture"], http.vecCaptures) && ok;
        // Later steps may use them, whether or not this step could be read.
        for (const HttpCapture& capture : http.vecCaptures)
            fields.AddRunName(capture.strName);
    }
    if (step.strName.empty())
        step.strName = http.strMethod + " " + http.strUrl;
    return ok;
}
