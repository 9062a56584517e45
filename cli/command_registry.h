#pragma once
// The commands of kestrune-cli. Each command file registers itself with a static
// CCommandRegistration, so adding a command touches no other file.

#include <string>
#include <vector>

// Runs one command with the arguments after its name (UTF-8, as given). Returns the exit code:
// 0 success, 1 the operation failed, 2 a usage error (see UsageError).
using CommandFn = int (*)(const std::vector<std::string>& args);

struct CliCommand {
    std::string strName;  // one or two words: "send idm", "newsol"
    std::string strUsage; // usage lines for --help, without the program name
    CommandFn pRun;
};

// Registers a command at static initialisation.
class CCommandRegistration {
public:
    CCommandRegistration(const char* name, const char* usage, CommandFn run);
};

// Every registered command, sorted by name.
std::vector<CliCommand> RegisteredCommands();

// Prints "kestrune-cli: <message>" as one line on standard error and returns 2.
int UsageError(const std::string& message);
