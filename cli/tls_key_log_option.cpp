/*
 * Wraps a command's run function so that a key log file is open while it runs. Setup only
 * registers the option; the returned closure picks the file, opens it, runs the command and closes
 * it.
 */
#include "cli/tls_key_log_option.h"

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <cstdlib>
#include <memory>

#include "cli/capture_option.h"
#include "cli/options.h"
#include "net/tls_key_log.h"

CommandRun WithTlsKeyLog(CCliCommand& command, CommandRun run)
{
    // The closure reads this string after this function has returned, so it shares ownership of
    // it.
    auto path = std::make_shared<std::string>();
    AddTextOption(command.App(), "--tls-keylog", *path,
                  "Append the TLS session secrets to FILE (NSS key log, mode 0600) for Wireshark; "
                  "default: $SSLKEYLOGFILE")
        ->type_name("FILE")
        ->group(kCaptureGroup);
    const CCliCommand* pCommand = &command;
    return [path, pCommand, run = std::move(run)]() {
        std::string file = *path;
        const char* variable = std::getenv("SSLKEYLOGFILE");
        // An empty variable counts as unset.
        if (file.empty() && variable != nullptr)
            file = variable;
        if (file.empty())
            return run();
        std::string error;
        if (!OpenTlsKeyLogFile(file, error))
            return UsageError(pCommand->ErrorPrefix() + "--tls-keylog: cannot open '" + file +
                              "': " + error);
        const int exitCode = run();
        CloseTlsKeyLogFile();
        return exitCode;
    };
}
