#pragma once
// Matching what a server recorded against a scenario's expectations (scenario/report/step_text.h
// words both). Pure functions over journal events; any thread.

#include <string>
#include <vector>

#include "emulators/server_journal.h"
#include "scenario/read/scenario_model.h"

// A frame from a VMS client of the step's type (any when kAnyFrameType) and, when the step names
// them, its camera and the port of the bell that received it.
bool FrameMatches(const ServerEvent& event, const ServerStepSpec& serverStep);

// A request whose method (case ignored), path (the target before '?'), query (after '?') and body
// hold what the step asks; an empty field of the step matches anything. A step narrowed to one
// port matches only requests that port received.
bool RequestMatches(const ServerEvent& event, const ServerStepSpec& serverStep);
