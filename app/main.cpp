// The desktop program: one modal window. Its own options choose the folder that holds
// Setting.xml and its logs (see StartHelpText); Qt's options are left to Qt.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/kestrune_app.h"
#include "app/start_options.h"
#include "app/work_folder.h"

namespace {

int StartError(const std::string& message)
{
    std::fprintf(stderr, "kestrune: %s\n", message.c_str());
    return kStartUsageExitCode;
}

std::string VersionText()
{
    return std::string("kestrune ") + KESTRUNE_VERSION + "\n";
}

} // namespace

int main(int argc, char** argv)
{
    StartOptions options;
    std::string error;
    // --help and --version need no display, so they are answered before Qt starts (which would
    // give up without one).
    // Other arguments beside them (Qt's among them) are not checked then.
    const std::vector<std::string> allArgs(argv + 1, argv + argc);
    if (AsksForHelpOrVersion(allArgs)) {
        const bool help = AsksForHelp(allArgs);
        std::fputs(help ? StartHelpText().c_str() : VersionText().c_str(), stdout);
        return 0;
    }

    CKestruneApp app(argc, argv); // takes Qt's own options out of argv
    if (!ParseStartOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return StartError(error + " (try --help)");
    // The folder is entered before anything reads Setting.xml; without an option the program
    // stays where it was started.
    if (options.eFolder != EWorkFolder::eCurrent) {
        const std::string folder = options.eFolder == EWorkFolder::eUserConfig
                                       ? UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                                       : options.strFolder;
        if (!EnterWorkFolder(folder, error))
            return StartError(error);
    }
    app.InitInstance();
    return 0;
}
