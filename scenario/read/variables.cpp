/*
 * Replaces ${NAME} and ${env:NAME} references in a text and lists the names that still lack a
 * value. Both ExpandVariables overloads go through Expand. Without run names one pass resolves
 * everything; with them, references to those names and the escapes stay in the output, so that a
 * later pass without run names can resolve them. UndefinedVariableNames scans in a similar way but
 * collects names instead of failing.
 */
#include "scenario/read/variables.h"

#include <algorithm>
#include <cstdlib>

#include <yaml-cpp/yaml.h>

namespace {

// Plain ASCII ranges keep the result independent of the locale, and accept a negative char, which
// isalpha does not.
bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsName(const std::string& text)
{
    if (text.empty() || !IsNameStart(text[0]))
        return false;
    for (char c : text)
        if (!IsNameChar(c))
            return false;
    return true;
}

constexpr const char kEnvPrefix[] = "env:";

} // namespace

// Splits at the first '=', so "A=b=c" gives A and "b=c", and "A=" gives an empty value. "=x" is
// refused for its empty name. The outputs are untouched on false.
bool ParseVariableAssignment(const std::string& text, std::string& name, std::string& value)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || !IsName(text.substr(0, equals)))
        return false;
    name = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

const char* const kBuiltInRunVariables[4] = {"run_started", "step_started", "unix_ms", "uuid"};

namespace {

// Doubles the '$' of each "${", so "a${b}" becomes "a$${b}" and the later pass turns it back into
// "a${b}" instead of expanding it.
std::string EscapeReferences(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value.compare(i, 2, "${") == 0)
            out += '$';
        out += value[i];
    }
    return out;
}

// Scans once from left to right and does not rescan what it inserts. result is assigned only on
// success, after the last use of text, and problem is set only on failure.
bool Expand(const std::string& text, const ScenarioVariables& variables,
            const RunVariableNames* pRunNames, std::string& result, std::string& problem)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t dollar = text.find('$', at);
        if (dollar == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, dollar - at);
        // Must be tested before "${": otherwise the first '$' of "$${a}" would be copied alone and
        // "${a}" then expanded. With run names the escape is kept whole, because the later pass
        // has to see it.
        if (text.compare(dollar, 3, "$${") == 0) {
            out += pRunNames != nullptr ? "$${" : "${";
            at = dollar + 3;
            continue;
        }
        if (text.compare(dollar, 2, "${") != 0) {
            out += '$';
            at = dollar + 1;
            continue;
        }
        const size_t close = text.find('}', dollar + 2);
        if (close == std::string::npos) {
            problem = "'${' without a closing '}'";
            return false;
        }
        const std::string reference = text.substr(dollar + 2, close - dollar - 2);
        const bool fromEnvironment = reference.rfind(kEnvPrefix, 0) == 0;
        // sizeof counts the terminating zero, so 5 - 1 skips the four characters of "env:".
        const std::string name = fromEnvironment ? reference.substr(sizeof kEnvPrefix - 1) : reference;
        if (!IsName(name)) {
            problem = "'${" + reference + "}' is not a variable reference (a name of letters, "
                      "digits and '_', or env:NAME)";
            return false;
        }
        if (fromEnvironment) {
            // A variable set to an empty string expands to nothing; only an unset one is an error.
            const char* value = std::getenv(name.c_str());
            if (value == nullptr) {
                problem = "undefined environment variable '" + name + "'";
                return false;
            }
            out += pRunNames != nullptr ? EscapeReferences(value) : std::string(value);
        } else if (pRunNames != nullptr && pRunNames->count(name) != 0) {
            // Tested ahead of the variables map, so a run name wins over a given variable of the
            // same name.
            out += "${" + name + "}";
        } else {
            const auto found = variables.find(name);
            if (found == variables.end()) {
                problem = "undefined variable '" + name + "' (give it with --var " + name + "=VALUE)";
                return false;
            }
            out += pRunNames != nullptr ? EscapeReferences(found->second) : found->second;
        }
        at = close + 1;
    }
    result = std::move(out);
    return true;
}

} // namespace

bool ExpandVariables(const std::string& text, const ScenarioVariables& variables,
                     std::string& result, std::string& problem)
{
    return Expand(text, variables, nullptr, result, problem);
}

bool ExpandVariables(const std::string& text, const ScenarioVariables& variables,
                     const RunVariableNames& runNames, std::string& result, std::string& problem)
{
    return Expand(text, variables, &runNames, result, problem);
}

namespace {

// The names the steps of a scenario text capture (the keys of each step's capture mapping); empty
// when the text is not YAML of that shape.
std::set<std::string> CapturedNames(const std::string& text)
{
    std::set<std::string> names;
    try {
        const YAML::Node steps = YAML::Load(text)["steps"];
        if (!steps.IsSequence())
            return names;
        for (const YAML::Node& step : steps) {
            if (!step.IsMap() || !step["capture"].IsMap())
                continue;
            for (const auto& entry : step["capture"])
                if (entry.first.IsScalar())
                    names.insert(entry.first.Scalar());
        }
    } catch (const std::exception&) {
        // Not readable here: the reader reports it when the file is read for the run.
    }
    return names;
}

} // namespace

std::vector<std::string> UndefinedVariableNames(const std::string& text,
                                                const ScenarioVariables& variables)
{
    // Values the run itself provides are never asked for.
    std::set<std::string> known = CapturedNames(text);
    for (const char* name : kBuiltInRunVariables)
        known.insert(name);
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = text.find('$', at)) != std::string::npos) {
        if (text.compare(at, 3, "$${") == 0) {
            at += 3;
            continue;
        }
        if (text.compare(at, 2, "${") != 0) {
            ++at;
            continue;
        }
        const size_t close = text.find('}', at + 2);
        if (close == std::string::npos)
            break;
        const std::string name = text.substr(at + 2, close - at - 2);
        // IsName also drops env: references, because of their colon. With c given, "${a} $${b}
        // ${c} ${a}" yields just a: b is escaped, c has a value, and the second a is already
        // listed.
        if (IsName(name) && variables.count(name) == 0 && known.count(name) == 0 &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        at = close + 1;
    }
    return names;
}
