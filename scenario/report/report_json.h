#pragma once
// The JSON lines report for scripts: one object per step, one step per line. UTF-8.
//   {"suite":..., "name":..., "kind":"send", "result":"passed|failed|error|skipped",
//    "duration_ms":12.345, "expected":..., "seen":..., "failure_type":..., "log":[...],
//    "log_lines_left_out":0, "figures":{...}, "file":..., "line":N}
// Figures are JSON numbers: counts as integers, rates as fractions (0.995), times in
// milliseconds (1.203), null for a latency when no alarm succeeded.

#include <string>
#include <vector>

#include "scenario/run/step_result.h"

// Every line, each ending in a line feed.
std::string BuildJsonLinesReport(const ScenarioResult& result);

// The lines of a run per row of a data table, row after row; each line also carries "row":N
// (from 1) after "suite".
std::string BuildJsonLinesReport(const std::vector<ScenarioResult>& runs);
