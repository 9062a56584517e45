#pragma once
// A scenario's send step: one alarm through the core's alarm exchange (the very exchange the
// window and "kestrune-cli send" run), then the step's expectations checked against its result.
// This is the one place a scenario raises alarms.

#include <atomic>
#include <cstdint>

#include "scenario/read/scenario_model.h"
#include "scenario/run/step_result.h"
#include "scenario/scenario_limits.h"

class CLogList;

// The environment variable the password comes from when a step names none (as for
// "kestrune-cli send http"); without it the default password is used.
constexpr const char* kScenarioPasswordVariable = "KESTRUNE_PASSWORD";

// Runs the exchange the step describes, its log lines going to pLogList (may be null), and
// fills result's outcome, expected, seen and failure type. A repeated step runs its alarms
// through the load engine (CLoadRunner), as "kestrune-cli send" does with repetition options,
// checks its figure bounds and puts its figures in result.vecFigures. Blocks for at most the
// emulator's own time-outs (times the plan's alarms). A repeated step starts no further alarm
// once pCancel (may be null) is set, and lets the running ones finish. Any thread.
void RunSendStep(const SendSpec& sendStep, CLogList* pLogList, StepResult& result,
                 const std::atomic<bool>* pCancel = nullptr);
