#pragma once
// Options of the CLI commands on top of CLI11, keeping the CLI's own checks and messages: a
// number is whole and decimal ("010" is ten, "0x10" is refused), texts stay as typed (UTF-8)
// until a command converts them for the core.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/number_text.h"

#include "faults/fault_plan.h"
#include "load/value_range.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

// Adds "--name N" to app: a whole decimal number (optional sign) in [min, max], stored in out
// when given; out keeps its value otherwise. A bad value is the usage error
// "--name takes a whole number from MIN to MAX, not 'VALUE'" ("--name takes 1 or 2, not 'VALUE'"
// when there are only a few values). name is written with its "--".
CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, long long min, long long max,
                             long long& out, const std::string& description);

// Adds "--name TEXT" to app, stored in out as given (UTF-8) when given.
CLI::Option* AddTextOption(CLI::App& app, const std::string& name, std::string& out,
                           const std::string& description);

// Adds "--name FILE" to app for a file the command reads (a certificate, a key): a path that does
// not exist or is a folder is the usage error "--name: no such file 'PATH'" or
// "--name: 'PATH' is a folder, not a file". Stored as given.
CLI::Option* AddInputFileOption(CLI::App& app, const std::string& name, std::string& out,
                                const std::string& description);

// The value converted to CP949 for the core when option was given, otherwise fallback (already
// CP949).
std::string AnsiValueOr(const CLI::Option* option, const std::string& utf8Value,
                        const std::string& fallback);


// Adds "--port P|FIRST-LAST" to app, read with ParsePortRange into out when given; a bad value is
// a usage error with ParsePortRange's text after "--port ".
CLI::Option* AddPortRangeOption(CLI::App& app, PortRange& out, const std::string& description);

// The help group of the fault options; the command list names it once per command.
constexpr const char* kFaultGroup = "fault options";

// The fault options as typed (UTF-8): --fault (repeatable, in order), --fault-every,
// --fault-after, --fault-probability and --seed.
struct FaultArguments {
    std::vector<std::string> vecFaults;
    std::string strEvery, strAfter, strProbability, strSeed;
    CLI::Option* pEvery = nullptr;
    CLI::Option* pAfter = nullptr;
    CLI::Option* pProbability = nullptr;
    CLI::Option* pSeed = nullptr;
};

// Adds the fault options to app in their own help group; appliesTo words what a fault acts on
// ("each alarm message", "each frame pushed to a client").
void AddFaultOptions(CLI::App& app, FaultArguments& arguments, const std::string& appliesTo);

// The plan of the fault options for front (the faults checked as every front end checks them).
// Null with error empty when no fault option was given; null with a one-line usage error
// ("--fault: unknown fault 'x'; ...", "--fault-every needs --fault") otherwise.
std::shared_ptr<CFaultPlan> BuildFaultOptionPlan(const FaultArguments& arguments,
                                                 EFaultFront front, std::string& error);

// "FAULT seed S", the log line that lets a run without --seed be repeated.
std::string FaultSeedLine(const CFaultPlan& plan);

// Reads the text after "fault" of a line typed to a running server: "off" (plan null), or one or
// more fault texts separated by blanks, checked for front with the selection options of the command
// line (a seed is picked when none was given). False with a one-line reason in error.
bool ReadTypedFault(const std::string& faultTexts, const FaultArguments& given, EFaultFront front,
                    std::shared_ptr<CFaultPlan>& plan, std::string& error);

// The log line acknowledging a typed fault line: "FAULT armed: split 4B/50ms (seed S)", or
// "FAULT off" for none.
std::string FaultArmedLine(const CFaultPlan* plan);
