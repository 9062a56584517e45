#pragma once
// Matching what a server recorded against a scenario's expectations, and describing both for
// the reports. Pure functions over journal events; any thread.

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

// One recorded frame or request for the reports: "talk_connect (0xE9) camera 7 from
// 127.0.0.1:40000", "POST /audioclip/play.cgi from 127.0.0.1:40002 body \"...\"". withPort (for
// servers of many ports) adds the port that received it: "... from 127.0.0.1:40000 on port 33001".
std::string DescribeServerEvent(const ServerEvent& event, bool withPort = false);

// "talk_connect (0xE9)", "broadcast_end (0xE4)", "0x12".
std::string FrameTypeName(int type);

// What the step waits for, for the reports: "a talk_connect (0xE9) frame with camera 7 from a
// VMS client of bell7 within 5s".
std::string DescribeServerExpectation(const ServerStepSpec& serverStep, EScenarioStepKind kind);

// What a server recorded, for the reports: the frames (or requests) among events, at most a few,
// with how many there were; consumed tells how many of them earlier expectations already used.
// withPort as for DescribeServerEvent.
std::string DescribeRecorded(const std::vector<ServerEvent>& events, EServerEventKind kind,
                             size_t consumed, const std::string& since, bool withPort = false);
