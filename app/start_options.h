#pragma once
// The desktop program's own command line: where it keeps Setting.xml and its logs, --help and
// --version. Qt's options (-platform, -style, ...) are taken out by QApplication before this
// sees the arguments. No GUI here.

#include <string>
#include <vector>

// Which folder the program works in.
enum class EWorkFolder {
    eCurrent,    // the working folder it was started in (no option)
    eUserConfig, // --user-config: the user's configuration folder for Kestrune
    eNamed,      // --workdir DIR
};

struct StartOptions {
    EWorkFolder eFolder = EWorkFolder::eCurrent;
    std::string strFolder; // the DIR of --workdir, as given
};

// Exit status for a bad option or a folder that cannot be used.
constexpr int kStartUsageExitCode = 2;

// Parses args (the arguments after the program name, --help and --version already answered)
// into options. False with a one-line reason in error for an unknown option (--help among them),
// a stray argument, a missing or empty folder, a repeated option or --user-config together
// with --workdir.
bool ParseStartOptions(const std::vector<std::string>& args, StartOptions& options, std::string& error);

// True when args hold --help, -h or --version, which need no display: main() answers them before
// the GUI starts, whatever else is given.
bool AsksForHelpOrVersion(const std::vector<std::string>& args);

// True when args hold --help or -h (help wins over --version).
bool AsksForHelp(const std::vector<std::string>& args);

// The text --help prints.
std::string StartHelpText();
