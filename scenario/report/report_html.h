#pragma once
// The HTML report: one self-contained page a person opens from a CI artefact (no network, no
// other file, no script: inline CSS, inline SVG, <details> folding). The summary at the top, then
// each step with its status, time, FILE:LINE, failure (expected and seen), figures and log lines;
// a repeated send also gets its latency histogram. Every text is escaped: a VMS's answer or a step
// name may hold markup. UTF-8. Pure; any thread.

#include <string>
#include <vector>

#include "scenario/run/step_result.h"

// The whole page for the runs (one, or one per data table row, each a section of its own).
std::string BuildHtmlReport(const std::vector<ScenarioResult>& runs);
