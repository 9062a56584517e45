#pragma once
// The commands of kestrune-cli. Each command file registers itself with a static
// CCommandRegistration, so adding a command touches no other file: the command line (CLI11) is
// built from this list at start.

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// Runs a command whose command line was parsed and checked. Returns the exit code: 0 success,
// 1 the operation failed, 2 a usage error (see UsageError).
using CommandRun = std::function<int()>;

class CCliCommand;

// Adds the command's options to command.App() (its values bound to storage that the returned
// CommandRun owns) and returns what runs the command once the line is parsed.
using CommandSetup = CommandRun (*)(CCliCommand& command);

struct CliCommand {
    std::string strName;        // one or two words: "send idm", "newsol"
    std::string strDescription; // one line for --help
    CommandSetup fnSetup;
};

// Registers a command at static initialisation.
class CCommandRegistration {
public:
    CCommandRegistration(const char* name, const char* description, CommandSetup setup);
};

// Every registered command, sorted by name.
std::vector<CliCommand> RegisteredCommands();

// One command's CLI11 subcommand and how its usage errors read. A usage error is printed as
// ErrorPrefix() followed by the message; a missing required option as RequiredText(name).
class CCliCommand {
public:
    CCliCommand(CLI::App& app, const std::string& name);

    CLI::App& App() const { return m_app; }
    const std::string& Name() const { return m_strName; }

    // Text put before every usage error of this command; "<name>: " unless changed.
    void SetErrorPrefix(const std::string& prefix) { m_strErrorPrefix = prefix; }
    const std::string& ErrorPrefix() const { return m_strErrorPrefix; }

    // The message for a required option that is missing, given its name ("--host"); without
    // the error prefix. "<name> is required" unless changed.
    void SetRequiredText(std::function<std::string(const std::string&)> text);
    std::string RequiredText(const std::string& optionName) const;

private:
    CLI::App& m_app;
    std::string m_strName;
    std::string m_strErrorPrefix;
    std::function<std::string(const std::string&)> m_fnRequiredText;
};

// The help group of the options that repeat a send; the program's usage lines name it once.
constexpr const char* kRepetitionGroup = "repetition options";

// Prints "kestrune-cli: <message>" as one line on standard error and returns 2.
int UsageError(const std::string& message);
