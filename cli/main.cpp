// kestrune-cli: the headless front end. The same emulators and log lines as the desktop
// program, printed to standard output; never touches Setting.xml.

#include <csignal>

#include "cli/command_line.h"

int main(int argc, char** argv)
{
    // A reader that goes away (a closed pipe) must end printing, not kill the process midway
    // through a stop sequence.
    std::signal(SIGPIPE, SIG_IGN);
    return RunCommandLine(argc, argv);
}
