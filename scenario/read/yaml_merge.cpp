/*
 * Walks the node tree depth first and edits it in place, since a YAML::Node is a handle to shared
 * data. In each mapping the values are resolved first, then the "<<" key is removed and copies of
 * its sources' entries are added. A source is itself resolved before it is copied, so chained
 * merges arrive complete. A failure stops the walk and leaves the tree partly changed.
 */
#include "scenario/read/yaml_merge.h"

#include <string>
#include <vector>

#include "scenario/read/yaml_fields.h"
#include "scenario/scenario_limits.h"

namespace {

constexpr const char* kMergeKey = "<<";

class CMergeResolver {
public:
    explicit CMergeResolver(CYamlFields& fields) : m_fields(fields) {}

    bool Resolve(YAML::Node node, int depth)
    {
        // Every step into a list item, mapping value or merge source adds one, not merges alone.
        if (depth > kMaxMergeDepth) {
            m_fields.Problem(node, "<<: merges nested too deep");
            return false;
        }
        if (node.IsSequence()) {
            for (YAML::Node item : node)
                if (!Resolve(item, depth + 1))
                    return false;
            return true;
        }
        if (!node.IsMap())
            return true;
        // Explicitly Undefined, because a default-constructed Node counts as defined and would
        // pass for a found key below.
        YAML::Node mergeKey(YAML::NodeType::Undefined), mergeValue(YAML::NodeType::Undefined);
        for (auto entry : node) {
            // yaml-cpp tags a quoted scalar "!", so a quoted "<<" is not taken for a merge.
            if (entry.first.IsScalar() && entry.first.Scalar() == kMergeKey && entry.first.Tag() != "!") {
                // reset, not assignment: assigning to a Node overwrites the node it refers to.
                mergeKey.reset(entry.first);
                mergeValue.reset(entry.second);
            } else if (!Resolve(entry.second, depth + 1)) {
                return false;
            }
        }
        // Also the way out when an alias leads to a mapping that was already resolved.
        if (!mergeKey.IsDefined())
            return true;
        std::vector<YAML::Node> sources;
        if (mergeValue.IsMap()) {
            sources.push_back(mergeValue);
        } else if (mergeValue.IsSequence()) {
            for (YAML::Node item : mergeValue)
                sources.push_back(item);
        }
        // An empty list fails here too, while an empty mapping is a valid source.
        bool mappings = !sources.empty();
        for (const YAML::Node& source : sources)
            mappings = mappings && source.IsMap();
        if (!mappings) {
            m_fields.Problem(mergeValue, "<<: expected an alias of a mapping (or a list of them), "
                                         "like <<: *defaults");
            return false;
        }
        const YAML::Mark use = mergeKey.Mark();
        node.remove(kMergeKey);
        for (YAML::Node source : sources) {
            if (!Resolve(source, depth + 1))
                return false;
            for (auto entry : source) {
                // node already holds what earlier sources added, so the first source wins. With
                // own key port and sources {port, host} and {host}, only the first source's host
                // is added.
                if (!entry.first.IsScalar() || Holds(node, entry.first.Scalar()))
                    continue;
                // Cloned because positions go by node identity: placing the shared node would move
                // the original's position as well.
                YAML::Node key = YAML::Clone(entry.first);
                YAML::Node value = YAML::Clone(entry.second);
                if (!Place(key, use) || !Place(value, use)) {
                    m_fields.ProblemAt(use, "<<: with merges expanded the file holds more than " +
                                                std::to_string(kMaxScenarioExpandedNodes) + " values");
                    return false;
                }
                // force_insert does not look for an equal key; Holds has done that.
                node.force_insert(key, value);
            }
        }
        return true;
    }

private:
    static bool Holds(const YAML::Node& map, const std::string& key)
    {
        for (const auto& entry : map)
            if (entry.first.IsScalar() && entry.first.Scalar() == key)
                return true;
        return false;
    }

    // Gives every node of a merged copy the position of the "<<" that brought it.
    bool Place(const YAML::Node& copy, const YAML::Mark& use)
    {
        std::vector<YAML::Node> pending{copy};
        while (!pending.empty()) {
            const YAML::Node current = pending.back();
            pending.pop_back();
            // Keys and values both count, over the whole walk: a mapping of 10 scalar entries
            // merged in 3 places costs 60. This bounds the growth from merges of merges.
            if (++m_nPlaced > kMaxScenarioExpandedNodes)
                return false;
            m_fields.SetPosOf(current, use);
            if (current.IsSequence()) {
                for (const YAML::Node& child : current)
                    pending.push_back(child);
            } else if (current.IsMap()) {
                for (const auto& entry : current) {
                    pending.push_back(entry.first);
                    pending.push_back(entry.second);
                }
            }
        }
        return true;
    }

    CYamlFields& m_fields;
    size_t m_nPlaced = 0;
};

} // namespace

bool ResolveMergeKeys(CYamlFields& fields, YAML::Node root)
{
    CMergeResolver resolver(fields);
    return resolver.Resolve(root, 0);
}
