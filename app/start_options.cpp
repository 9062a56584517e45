/*
 * Turns the argument list into a StartOptions in one left-to-right pass that stops at the first
 * error. Both folder options go through SetFolder, which lets eFolder leave eCurrent only once per
 * parse. The parser rejects --help and --version as unknown options, so AsksForHelp and
 * AsksForHelpOrVersion, which scan the whole list on their own, have to be asked first.
 */
#include "app/start_options.h"

namespace {

constexpr const char* kWorkdirOption = "--workdir";

bool SetFolder(StartOptions& options, EWorkFolder folder, const std::string& name, std::string& error)
{
    // Tested before the conflict below, which would otherwise also catch a repeated option and
    // report the wrong reason.
    if (options.eFolder == folder) {
        error = "option '" + name + "' given twice";
        return false;
    }
    if (options.eFolder != EWorkFolder::eCurrent) {
        error = "--user-config and --workdir cannot be used together";
        return false;
    }
    options.eFolder = folder;
    return true;
}

} // namespace

bool ParseStartOptions(const std::vector<std::string>& args, StartOptions& options, std::string& error)
{
    // SetFolder reads eFolder as the record of options already seen, so a value left by an earlier
    // call would count as a repeat.
    options = StartOptions();
    error.clear();
    // With the "=" in the prefix, "--workdirs" matches neither form and ends as an unknown option.
    const std::string workdirEquals = std::string(kWorkdirOption) + "=";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--user-config") {
            if (!SetFolder(options, EWorkFolder::eUserConfig, arg, error))
                return false;
        } else if (arg == kWorkdirOption || arg.compare(0, workdirEquals.size(), workdirEquals) == 0) {
            if (!SetFolder(options, EWorkFolder::eNamed, kWorkdirOption, error))
                return false;
            if (arg == kWorkdirOption) {
                if (i + 1 >= args.size()) {
                    error = "option '--workdir' needs a folder";
                    return false;
                }
                // The next argument is taken whatever it looks like: "--workdir --user-config"
                // names a folder called "--user-config".
                options.strFolder = args[++i];
            } else {
                options.strFolder = arg.substr(workdirEquals.size());
            }
            // Reached by "--workdir=" and by an empty argument after "--workdir"; eFolder is
            // already eNamed by then.
            if (options.strFolder.empty()) {
                error = "option '--workdir' needs a folder, not an empty name";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            // A lone "-" and an empty argument also end here.
            error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    return true;
}

bool AsksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

bool AsksForHelpOrVersion(const std::vector<std::string>& args)
{
    if (AsksForHelp(args))
        return true;
    for (const std::string& arg : args) {
        if (arg == "--version")
            return true;
    }
    return false;
}

std::string StartHelpText()
{
    return "Usage: kestrune [--user-config | --workdir DIR]\n"
           "       kestrune --help | --version\n"
           "\n"
           "Impersonates an IP emergency bell toward a VMS (the desktop program).\n"
           "\n"
           "  --user-config   keep Setting.xml and the logs in $XDG_CONFIG_HOME/kestrune\n"
           "                  (~/.config/kestrune when the variable is unset), created if missing\n"
           "  --workdir DIR   keep them in DIR, created if missing\n"
           "  -h, --help      print this help and exit\n"
           "  --version       print the version and exit\n"
           "\n"
           "Without an option the folder the program is started in holds them. Exit status 2\n"
           "for a bad option or a folder that cannot be used. See kestrune(1).\n";
}
