#pragma once
// Typed reading of YAML nodes for the scenario reader: each reader checks the node's type and
// value, fills ${...} references, and on a problem records "FILE:LINE:COLUMN: key: message"
// instead of throwing. Used by the scenario reader only.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "scenario/read/scenario_model.h"
#include "scenario/read/variables.h"

class CYamlFields {
public:
    CYamlFields(std::string fileName, const ScenarioVariables& variables,
                std::vector<std::string>& problems);

    // Records a problem at node's position (at fallback's when node has none).
    void Problem(const YAML::Node& node, const std::string& message,
                 const YAML::Node& fallback = YAML::Node());
    // Records a problem at a known position.
    void ProblemAt(const YAML::Mark& mark, const std::string& message);
    bool HasProblems() const { return !m_vecProblems.empty(); }

    // The node's position in this file, counted from 1.
    ScenarioPos PosOf(const YAML::Node& node) const;
    // Gives node (a merged copy) the position of the "<<" key that brought it, for PosOf and
    // every problem about it.
    void SetPosOf(const YAML::Node& node, const YAML::Mark& mark);

    // Checks that node is a mapping whose keys are all scalars, unique and in allowed; what names
    // the mapping in messages ("send step", "defaults"). False when it is not a mapping.
    bool CheckMap(const YAML::Node& node, const std::string& what,
                  std::initializer_list<const char*> allowed);

    // Scalar readers; key names the value in messages. Each is false (with a problem recorded)
    // when the node is missing, not a scalar, or its value does not fit.
    bool Text(const YAML::Node& node, const std::string& key, std::string& value);
    bool Number(const YAML::Node& node, const std::string& key, int64_t min, int64_t max,
                int64_t& value);
    bool Flag(const YAML::Node& node, const std::string& key, bool& value);
    bool Duration(const YAML::Node& node, const std::string& key, std::chrono::milliseconds& value);

    // Values known only while the scenario runs: a capture of a step read so far (the built-in
    // values are known from the start, unless --var gives one of them).
    void AddRunName(const std::string& name) { m_setRunNames.insert(name); }
    bool IsRunName(const std::string& name) const { return m_setRunNames.count(name) != 0; }
    // While on, Text leaves references to run values in place (see ExpandVariables) for the
    // runner to fill; only the keys the runner fills are read so (ExpandRunTexts).
    void SetRunTemplates(bool on) { m_bRunTemplates = on; }

private:
    std::string m_strFile;
    const ScenarioVariables& m_mapVariables;
    std::vector<std::string>& m_vecProblems;
    size_t m_nDropped = 0;
    RunVariableNames m_setRunNames;
    // Merged copies and their positions; a node is found by identity (YAML::Node::is).
    std::vector<std::pair<YAML::Node, YAML::Mark>> m_vecPlaced;
    YAML::Mark MarkOf(const YAML::Node& node) const;
    bool m_bRunTemplates = false;
};

// Reads keys as run templates while it lives.
class CRunTemplateScope {
public:
    explicit CRunTemplateScope(CYamlFields& fields) : m_fields(fields) { m_fields.SetRunTemplates(true); }
    ~CRunTemplateScope() { m_fields.SetRunTemplates(false); }
    CRunTemplateScope(const CRunTemplateScope&) = delete;
    CRunTemplateScope& operator=(const CRunTemplateScope&) = delete;

private:
    CYamlFields& m_fields;
};
