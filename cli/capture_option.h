#pragma once
// --capture FILE and --capture-limit SIZE for the commands that talk to a VMS: the command's
// own connections recorded as a pcapng file while it runs.

#include "cli/command_registry.h"

// The help group of the capture options.
constexpr const char* kCaptureGroup = "capture options";

// Adds --capture and --capture-limit to the command and returns run wrapped so that, when
// --capture is given, the capture file is created before run starts (a file that cannot be
// created is a usage error, nothing sent) and closed after it. A run that ends in a usage error
// (exit 2, nothing sent) leaves no capture file behind.
CommandRun WithCapture(CCliCommand& command, CommandRun run);
