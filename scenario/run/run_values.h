#pragma once
// The values known only while a scenario runs: what HTTP steps captured and the built-in values
// (${run_started}, ${step_started}, ${unix_ms}, ${uuid}), and filling them into a step's keys
// that the reader kept as templates. The runner's thread only.

#include <chrono>
#include <functional>
#include <string>

#include "scenario/read/scenario_model.h"
#include "scenario/read/variables.h"

// "2026-12-16T23:49:30.123Z": the time in UTC with milliseconds (RFC 3339).
std::string FormatRfc3339(std::chrono::system_clock::time_point time);

// A random UUID of version 4 in lower case, from a cryptographic random source.
std::string NewUuid();

// values with the built-in values for a step starting at stepStarted of a run started at
// runStarted added (a capture of the same name is shadowed by nothing: built-ins cannot be
// captured, the reader refuses no such name but --var wins over a built-in).
ScenarioVariables WithBuiltInValues(const ScenarioVariables& values,
                                    std::chrono::system_clock::time_point runStarted,
                                    std::chrono::system_clock::time_point stepStarted);

// Fills values into every key of step the reader read as a template: the HTTP step's texts, the
// send step's host and HTTP bell texts and answer_contains, the expect_request texts. False with
// problem set ("${event_id} has no value: the step that captures it did not capture it") when a
// reference has no value. makeValues is called once, and only when some text refers to a value:
// the built-in values (a fresh uuid, two time stamps) cost more than a plain HTTP step's checks.
bool ExpandRunTexts(ScenarioStep& step, const std::function<ScenarioVariables()>& makeValues,
                    std::string& problem);
