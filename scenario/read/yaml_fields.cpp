/*
 * Turns YAML nodes into checked C++ values and collects what is wrong in a list shared with the
 * caller, so one pass can report several problems. Number, Flag and Duration all go through Text,
 * which rejects missing and non-scalar nodes and expands variables, so they judge the expanded
 * text. Positions come from MarkOf, which prefers one set by SetPosOf to the node's own, so a
 * merged copy must be placed before a problem about it is recorded.
 */
#include "scenario/read/yaml_fields.h"

#include <charconv>
#include <set>

#include "scenario/read/duration.h"
#include "scenario/scenario_limits.h"

// Keeps references to variables and problems, so both must outlive this object.
CYamlFields::CYamlFields(std::string fileName, const ScenarioVariables& variables,
                         std::vector<std::string>& problems)
    : m_strFile(std::move(fileName)), m_mapVariables(variables), m_vecProblems(problems)
{
    // A built-in name given with --var is left out, so references to it are filled at once with
    // that value instead of staying for the run.
    for (const char* name : kBuiltInRunVariables)
        if (variables.count(name) == 0)
            m_setRunNames.insert(name);
}

void CYamlFields::SetPosOf(const YAML::Node& node, const YAML::Mark& mark)
{
    m_vecPlaced.emplace_back(node, mark);
}

YAML::Mark CYamlFields::MarkOf(const YAML::Node& node) const
{
    // Compares identity, not content: nodes with equal text can stand at different places in the
    // file. The scan is linear and the first entry for a node wins.
    for (const auto& [placed, mark] : m_vecPlaced)
        if (placed.is(node))
            return mark;
    return node.Mark();
}

ScenarioPos CYamlFields::PosOf(const YAML::Node& node) const
{
    ScenarioPos pos;
    pos.strFile = m_strFile;
    if (node.IsDefined()) {
        const YAML::Mark mark = MarkOf(node);
        if (!mark.is_null()) {
            // yaml-cpp counts lines and columns from 0.
            pos.nLine = mark.line + 1;
            pos.nColumn = mark.column + 1;
        }
    }
    return pos;
}

void CYamlFields::ProblemAt(const YAML::Mark& mark, const std::string& message)
{
    // Past the limit one closing line counts what was dropped: the first dropped problem appends
    // it and later ones rewrite it, so after three it ends in "3 more problem(s)". back() is that
    // line only while nobody else appends to the shared list.
    if (m_vecProblems.size() >= kMaxScenarioProblems) {
        ++m_nDropped;
        const std::string more = m_strFile + ": " + std::to_string(m_nDropped) + " more problem(s)";
        if (m_nDropped == 1)
            m_vecProblems.push_back(more);
        else
            m_vecProblems.back() = more;
        return;
    }
    const int line = mark.is_null() ? 0 : mark.line + 1;
    const int column = mark.is_null() ? 0 : mark.column + 1;
    m_vecProblems.push_back(m_strFile + ":" + std::to_string(line) + ":" + std::to_string(column) +
                         ": " + message);
}

void CYamlFields::Problem(const YAML::Node& node, const std::string& message,
                          const YAML::Node& fallback)
{
    YAML::Mark mark = YAML::Mark::null_mark();
    if (node.IsDefined())
        mark = MarkOf(node);
    if (mark.is_null() && fallback.IsDefined())
        mark = MarkOf(fallback);
    ProblemAt(mark, message);
}

bool CYamlFields::CheckMap(const YAML::Node& node, const std::string& what,
                           std::initializer_list<const char*> allowed)
{
    if (!node.IsMap()) {
        Problem(node, what + ": expected a mapping of keys and values");
        return false;
    }
    std::set<std::string> seen;
    for (const auto& entry : node) {
        const YAML::Node& key = entry.first;
        if (!key.IsScalar()) {
            Problem(key, what + ": a key must be a plain name");
            continue;
        }
        const std::string name = key.Scalar();
        if (!seen.insert(name).second) {
            Problem(key, what + ": key '" + name + "' appears twice");
            continue;
        }
        bool known = false;
        for (const char* candidate : allowed)
            known = known || name == candidate;
        if (!known) {
            std::string list;
            for (const char* candidate : allowed)
                list += std::string(list.empty() ? "" : ", ") + candidate;
            std::string hint;
            if (name == "password")
                hint = " (a password is read only from the environment: name its variable with "
                       "password_env)";
            Problem(key, what + ": unknown key '" + name + "'" + hint + " (known keys: " + list + ")");
        }
    }
    // Bad keys do not make the result false; they show only in the list of problems.
    return true;
}

bool CYamlFields::Text(const YAML::Node& node, const std::string& key, std::string& value)
{
    // IsDefined goes first because yaml-cpp throws when an invalid node, as from a const lookup of
    // a missing key, is asked for its type. "port:" and "port: ~" are both null, while a quoted
    // empty string is a scalar and passes.
    if (!node.IsDefined() || node.IsNull()) {
        Problem(node, key + ": a value is required");
        return false;
    }
    if (!node.IsScalar()) {
        Problem(node, key + ": expected a single value, found a " +
                          (node.IsMap() ? "mapping" : "list"));
        return false;
    }
    std::string problem;
    const bool expanded = m_bRunTemplates
                              ? ExpandVariables(node.Scalar(), m_mapVariables, m_setRunNames, value, problem)
                              : ExpandVariables(node.Scalar(), m_mapVariables, value, problem);
    if (!expanded) {
        Problem(node, key + ": " + problem);
        return false;
    }
    return true;
}

bool CYamlFields::Number(const YAML::Node& node, const std::string& key, int64_t min, int64_t max,
                         int64_t& value)
{
    std::string text;
    if (!Text(node, key, text))
        return false;
    int64_t parsed = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars accepts a minus sign but no plus, so the sign of "+5" is stepped over here.
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, parsed);
    // begin == end catches an empty text and a lone "+", stop != end catches a tail as in "12ms",
    // and error a number too large for int64_t. value is written only once every test has passed.
    if (begin == end || error != std::errc() || stop != end || parsed < min || parsed > max) {
        Problem(node, key + ": expected a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", found '" + text + "'");
        return false;
    }
    value = parsed;
    return true;
}

bool CYamlFields::Flag(const YAML::Node& node, const std::string& key, bool& value)
{
    std::string text;
    if (!Text(node, key, text))
        return false;
    if (text == "true" || text == "True" || text == "TRUE") {
        value = true;
        return true;
    }
    if (text == "false" || text == "False" || text == "FALSE") {
        value = false;
        return true;
    }
    Problem(node, key + ": expected true or false, found '" + text + "'");
    return false;
}

bool CYamlFields::Duration(const YAML::Node& node, const std::string& key,
                           std::chrono::milliseconds& value)
{
    std::string text;
    if (!Text(node, key, text))
        return false;
    if (!ParseDuration(text, value)) {
        Problem(node, key + ": '" + text + "' is not a duration (write 250ms, 5s, 2m or a number "
                          "of seconds, at most " + FormatDuration(kMaxScenarioDuration) + ")");
        return false;
    }
    return true;
}
