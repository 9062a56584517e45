// The one repeat-plan builder: the limits every front end shares, the defaults it fills, and the
// texts it names fields with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/repeat_plan.h"

namespace {

using namespace std::chrono_literals;

// Fills RepeatFields with texts as a front end would hold them, passes them to BuildRepeatPlan and
// checks either the finished plan or the list of problems. Optional fields left unset count as not
// given, and the builder fills in what they leave open. The string passed with the fields goes
// before each field name in the problem texts, so one builder can serve both "--count" and
// "count". The tests go from defaults, through one limit at a time, to several problems from a
// single call.
TEST(RepeatPlan, FillsTheDefaultsOfAPlan)
{
    struct Row {
        const char* pName;
        RepeatFields fields;
        bool bRepeated;
        uint64_t nCount;
    };
    RepeatFields cameras;
    // With no count given, the range supplies it: 10150 - 10101 + 1 = 50 alarms.
    cameras.strCamera = "010101-010150";
    RepeatFields sources;
    sources.strCamera = "7";
    sources.bNumberCamera = true;
    sources.optSource = "127.0.0.1";
    RepeatFields rate;
    rate.strCamera = "7";
    // Giving a rate marks the plan as repeated even though the count stays 1, so bRepeated cannot
    // be derived from the count.
    rate.optRate = "50/s";
    RepeatFields single;
    single.strCamera = "A-01"; // a text camera, not a range
    const Row rows[] = {
        {"camera range: one alarm per camera", cameras, true, 50},
        {"one source: one alarm, not repeated", sources, false, 1},
        {"a rate alone repeats once", rate, true, 1},
        {"a text with a dash is one camera", single, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pName);
        RepeatPlan plan;
        std::vector<RepeatProblem> problems;
        ASSERT_TRUE(BuildRepeatPlan(row.fields, "--", plan, problems))
            << (problems.empty() ? "" : problems.front().strText);
        EXPECT_EQ(plan.bRepeated, row.bRepeated);
        EXPECT_EQ(plan.load.nCount, row.nCount);
        EXPECT_EQ(plan.load.nConcurrency, 1);
    }
}

// One set of limits and texts for every front end: a scenario, the CLI and the window build their
// repeats through BuildRepeatPlan, so none can allow a day where another allows a year, or a
// million alarms where another allows 10^12.
TEST(RepeatPlan, HasOneSetOfLimitsAndTexts)
{
    // eField picks the field that receives pText and is also the field the problem must point to.
    struct Row {
        const char* pName;
        ERepeatField eField;
        const char* pText;
        const char* pProblem; // with the scenario's empty prefix; nullptr: accepted
    };
    const Row rows[] = {
        {"a count of 10^12", ERepeatField::Count, "1000000000000", nullptr},
        {"a count past 10^12", ERepeatField::Count, "1000000000001",
         "count takes a whole number from 1 to 1000000000000, not '1000000000001'"},
        {"a year-long duration", ERepeatField::Duration, "8760h", nullptr},
        {"a duration past 366 days", ERepeatField::Duration, "8785h",
         "duration takes a time like 250ms, 30s or 2m above 0, not '8785h'"},
        {"a zero duration", ERepeatField::Duration, "0s",
         "duration takes a time like 250ms, 30s or 2m above 0, not '0s'"},
        {"an interval of a day and more", ERepeatField::Interval, "25h", nullptr},
        {"a rate per hour", ERepeatField::Rate, "5/h",
         "rate takes N/s or N/m with N from 1 to 1000000, not '5/h'"},
        {"concurrency 0", ERepeatField::Concurrency, "0",
         "concurrency takes a whole number from 1 to 10000, not '0'"},
        {"a source not of this machine", ERepeatField::Source, "192.0.2.7",
         "source 192.0.2.7 is not an address of this machine"},
        {"a camera range past 65535", ERepeatField::Camera, "65530-65536",
         "camera range '65530-65536' goes beyond 65535"},
        {"a camera that is no number", ERepeatField::Camera, "x1",
         "camera takes a whole number from 0 to 65535, not 'x1'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pName);
        RepeatFields fields;
        fields.strCamera = "1";
        // Makes the camera a number, so that "x1" is refused instead of being taken as a text
        // camera.
        fields.bNumberCamera = true;
        // Only the field under test departs from a valid set, which is why exactly one problem is
        // expected below. A new ERepeatField value needs a case here before a row can use it.
        switch (row.eField) {
        case ERepeatField::Count: fields.optCount = row.pText; break;
        case ERepeatField::Duration: fields.optDuration = row.pText; break;
        case ERepeatField::Rate: fields.optRate = row.pText; break;
        case ERepeatField::Interval: fields.optInterval = row.pText; break;
        case ERepeatField::Concurrency: fields.optConcurrency = row.pText; break;
        case ERepeatField::Source: fields.optSource = row.pText; break;
        case ERepeatField::Camera: fields.strCamera = row.pText; break;
        }
        RepeatPlan plan;
        std::vector<RepeatProblem> problems;
        const bool built = BuildRepeatPlan(fields, "", plan, problems);
        if (row.pProblem == nullptr) {
            EXPECT_TRUE(built) << (problems.empty() ? "" : problems.front().strText);
            continue;
        }
        ASSERT_FALSE(built);
        // Must stop the test on a mismatch, since the lines below read the first problem.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].eField, row.eField);
        EXPECT_EQ(problems[0].strText, row.pProblem);
    }
}

TEST(RepeatPlan, ReportsEveryProblemAndNamesFieldsWithThePrefix)
{
    RepeatFields fields;
    fields.strCamera = "1";
    fields.optCount = "5";
    fields.optDuration = "2s";
    fields.optRate = "5/s";
    // This text is both unreadable and in conflict with the rate, so it causes two problems: the
    // bad value does not hide the conflict.
    fields.optInterval = "soon";
    RepeatPlan plan;
    std::vector<RepeatProblem> problems;
    ASSERT_FALSE(BuildRepeatPlan(fields, "--", plan, problems));
    std::vector<std::string> texts;
    for (const RepeatProblem& problem : problems)
        texts.push_back(problem.strText);
    // Comparing the whole list fixes the order as well: unreadable values come first, then the
    // conflicts.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "--interval takes a time like 200ms, 5s or 2m, not 'soon'",
                         "--count and --duration cannot both be given",
                         "--rate and --interval cannot both be given"}));
    // A conflict is reported at the field given second, where a reader points.
    EXPECT_EQ(problems[1].eField, ERepeatField::Duration);
    EXPECT_EQ(problems[2].eField, ERepeatField::Interval);
}

} // namespace
