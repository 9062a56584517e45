#pragma once
// The JUnit XML report that CI servers read: one <testsuite> for the scenario file, one
// <testcase> per step. The counts are computed from the same list the elements are written
// from. UTF-8.

#include <string>

#include "scenario/run/step_result.h"

// The whole document, XML declaration included.
std::string BuildJUnitReport(const ScenarioResult& result);
