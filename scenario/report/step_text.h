#pragma once
// The one wording of what a step expected and what it saw, from the typed values the runner
// records (scenario/run/step_observation.h). The console, JUnit, JSON and HTML reports all take
// their "expected" and "seen" texts from here. UTF-8 out, except that what a VMS sent is quoted as
// it came (each report makes it well-formed for its format); every secret the process knows is
// hidden where an HTTP step's texts could carry one. Pure functions; any thread.

#include <string>

#include "emulators/server_journal.h"
#include "scenario/read/scenario_model.h"
#include "scenario/run/step_result.h"

// What the step expected: "the exchange to succeed, HTTP status 200", "a pause of 5s", ...;
// empty for a step that did not run.
std::string ExpectedText(const StepResult& step);

// What the step saw: its failed checks ("/events/0/camera: expected 7, seen 12; status: expected
// 200, seen 404"), else a summary of what happened ("queued for 1 client").
std::string SeenText(const StepResult& step);

// One failed check: "status: expected 200 or 2xx, seen 404", "latency: expected at most 500ms,
// seen 612ms", "capture event_id: /events/0/id: nothing there".
std::string CheckText(const CheckObservation& check);

// One recorded frame or request: "talk_connect (0xE9) camera 7 from 127.0.0.1:40000",
// "POST /audioclip/play.cgi from 127.0.0.1:40002 body \"...\"". withPort (for servers of many
// ports) adds the port that received it: "... from 127.0.0.1:40000 on port 33001".
std::string DescribeServerEvent(const ServerEvent& event, bool withPort = false);

// "talk_connect (0xE9)", "broadcast_end (0xE4)", "0x12".
std::string FrameTypeName(int type);

// What a server step waits for: "a talk_connect (0xE9) frame with camera 7 from a VMS client of
// bell7 within 5s".
std::string DescribeServerExpectation(const ServerStepSpec& serverStep, EScenarioStepKind kind);
