#pragma once
// The JUnit XML report that CI servers read: one <testsuite> for the scenario file, one
// <testcase> per step. The counts are computed from the same list the elements are written
// from. UTF-8.

#include <string>
#include <vector>

#include "scenario/run/step_result.h"

// The whole document, XML declaration included.
std::string BuildJUnitReport(const ScenarioResult& result);

// The same for a run per row of a data table: one <testsuite> per run, named by the row (see
// RunSuiteName), and <testsuites> counting them all.
std::string BuildJUnitReport(const std::vector<ScenarioResult>& runs);
