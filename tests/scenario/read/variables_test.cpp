// ${NAME} and ${env:NAME} in scenario values.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenario/read/variables.h"

namespace {

// Checks how ${NAME} and ${env:NAME} references are filled in, how NAME=value assignments are
// split and how the names still lacking a value are listed. The expansion cases form a table run
// through one parameterised test against a fixed set of variables, where pResult is the whole text
// for a valid case and part of the problem for a refused one. The other two tests call their
// functions directly.
struct ExpandCase {
    const char* pName;
    const char* pText;
    bool bValid;
    const char* pResult;  // expanded text, or a part of the problem when refused
};

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {
protected:
    // GoogleTest runs this once before the suite's first case, so the environment case finds its
    // variable; the teardown removes it after the last.
    static void SetUpTestSuite() { ::setenv("KESTRUNE_TEST_VMS", "10.0.0.9", 1); }
    static void TearDownTestSuite() { ::unsetenv("KESTRUNE_TEST_VMS"); }
};

TEST_P(ExpandTest, FillsOrNamesTheProblem)
{
    const ExpandCase& c = GetParam();
    // EMPTY shows that an empty value still counts as defined, and NESTED that a reference inside
    // a value is left as it is.
    const ScenarioVariables variables = {{"HOST", "192.168.0.5"}, {"PORT", "9200"}, {"EMPTY", ""},
                                         {"NESTED", "${HOST}"}};
    // A marker that shows whether a refused expansion wrote to the output, which it must not.
    std::string result = "unchanged";
    std::string problem;
    ASSERT_EQ(ExpandVariables(c.pText, variables, result, problem), c.bValid) << c.pName;
    if (c.bValid) {
        EXPECT_EQ(result, c.pResult) << c.pName;
    } else {
        EXPECT_EQ(result, "unchanged") << c.pName;
        EXPECT_NE(problem.find(c.pResult), std::string::npos) << c.pName << ": " << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExpandTest,
    ::testing::Values(
        ExpandCase{"plain", "no references", true, "no references"},
        ExpandCase{"one", "${HOST}", true, "192.168.0.5"},
        ExpandCase{"several", "${HOST}:${PORT}/x", true, "192.168.0.5:9200/x"},
        ExpandCase{"empty value", "a${EMPTY}b", true, "ab"},
        ExpandCase{"environment", "${env:KESTRUNE_TEST_VMS}", true, "10.0.0.9"},
        ExpandCase{"not expanded twice", "${NESTED}", true, "${HOST}"},
        ExpandCase{"literal", "$${HOST} costs $5", true, "${HOST} costs $5"},
        ExpandCase{"undefined", "${NOPE}", false, "undefined variable 'NOPE'"},
        ExpandCase{"undefined env", "${env:KESTRUNE_TEST_UNSET_9}", false,
                   "undefined environment variable 'KESTRUNE_TEST_UNSET_9'"},
        ExpandCase{"unclosed", "${HOST", false, "without a closing"},
        ExpandCase{"empty name", "${}", false, "not a variable reference"},
        ExpandCase{"bad name", "${1X}", false, "not a variable reference"}),
    [](const ::testing::TestParamInfo<ExpandCase>& row) {
        // Test names allow only letters, digits and underscores, so "empty value" becomes
        // "empty_value". Names must still differ after this.
        std::string name = row.param.pName;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(VariableAssignment, SplitsAtTheFirstEquals)
{
    std::string name, value;
    ASSERT_TRUE(ParseVariableAssignment("HOST=a=b", name, value));
    EXPECT_EQ(name, "HOST");
    EXPECT_EQ(value, "a=b");
    ASSERT_TRUE(ParseVariableAssignment("_X1=", name, value));
    EXPECT_EQ(value, "");
    // In turn: no equals sign, an empty name, a leading digit, a hyphen in the name, and empty
    // text.
    for (const char* bad : {"HOST", "=x", "1A=x", "A-B=x", ""})
        EXPECT_FALSE(ParseVariableAssignment(bad, name, value)) << bad;
}

TEST(UndefinedVariableNames, ListsEachMissingNameOnceInOrder)
{
    const ScenarioVariables given = {{"PORT", "9200"}};
    struct Row {
        const char* pText;
        std::vector<std::string> vecNames;
    };
    // Escaped, environment and malformed references are left out, and HOST, used twice, is listed
    // once where it first appears.
    const Row rows[] = {
        {"host: ${HOST}\nport: ${PORT}\nname: ${HOST} ${CAMERA}", {"HOST", "CAMERA"}},
        {"$${HOST} ${env:HOME} $ {X} ${1BAD} ${}", {}},
        {"unclosed ${HOST", {}},
        // What the run provides is never asked for: built-in values and captured names.
        {"steps:\n  - http: {url: \"http://${HOST}/e?since=${run_started}&r=${uuid}\"}\n"
         "    capture: {event_id: {json: /id}}\n"
         "  - http: {url: \"http://${HOST}/e/${event_id}/${OTHER}\"}\n",
         {"HOST", "OTHER"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UndefinedVariableNames(row.pText, given), row.vecNames) << row.pText;
}

} // namespace
