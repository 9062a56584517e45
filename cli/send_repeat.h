#pragma once
// What every "send KIND" shares: the repetition options (--count, --duration, --rate,
// --interval, --concurrency, --source, --verbose) and the run, one alarm as always or many
// through the core's load engine with figures at the end.

#include <string>

#include "alarm/alarm_exchange.h"
#include "cli/options.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

class CCliCommand;

// The repetition options as typed (UTF-8); an option pointer tells whether it was given.
struct RepeatArguments {
    std::string strCount, strDuration, strRate, strInterval, strConcurrency, strSource;
    bool bVerbose = false;
    CLI::Option* pCount = nullptr;
    CLI::Option* pDuration = nullptr;
    CLI::Option* pRate = nullptr;
    CLI::Option* pInterval = nullptr;
    CLI::Option* pConcurrency = nullptr;
    CLI::Option* pSource = nullptr;
    FaultArguments faults;
};

// Adds the repetition options (and the fault options) to app as texts; RunSend checks them with
// the repeat-plan builder and the fault engine.
void AddRepeatOptions(CLI::App& app, RepeatArguments& arguments);

// Adds "--camera" to app, required, as typed: RunSend checks it with the repeat-plan builder
// (numberKind: a number 0..65535 or a range of them such as "1-100"; otherwise any text, a
// "FIRST-LAST" of digits being a range whose zero-padded numbers keep their width).
CLI::Option* AddCameraOption(CLI::App& app, std::string& out, bool numberKind,
                             const std::string& description);

// Runs the send for command: request holds the alarm (CP949, camera as typed). Without any
// repetition asked for, exactly one alarm with its log lines, exit 0 or 1 as it went. Otherwise
// the load engine: usage errors (exit 2, nothing sent) for conflicting options or a source
// address this machine lacks; the per-alarm lines only for a single alarm or with --verbose;
// the progress line on a terminal; the figures on standard output; exit 0 when every alarm
// succeeded, 1 otherwise or after Ctrl-C / SIGTERM. With --fault: a bad fault option is a usage
// error; without --seed "FAULT seed S" is logged first; a repeat's figures end with
// "faults: N applied (seed S)".
int RunSend(const CCliCommand& command, const AlarmRequest& request, const RepeatArguments& arguments);
