/*
 * Adds packet capture to a command by wrapping its runner. While the command is being set up, two
 * text options are registered that store what was typed in a shared argument block; nothing is
 * opened yet. When the returned runner is called, it reads that block and either calls the inner
 * runner directly or brackets it between a session's Start and Stop. The inner runner's exit code
 * is passed on unchanged and also decides whether the file is kept.
 */
#include "cli/capture_option.h"

#include <CLI/App.hpp>
#include <CLI/Option.hpp>
#include <CLI/Validators.hpp>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "capture/capture_session.h"
#include "cli/cli_limits.h"
#include "cli/console_log.h"
#include "cli/options.h"
#include "config/byte_size.h"
#include "config/encoding.h"

namespace {

struct CaptureArguments {
    std::string strFile;
    std::string strLimit;
};

// This process's command line as typed, words joined by blanks, for the capture's interface
// description; the command's name when it cannot be read.
std::string OwnCommandLine(const std::string& fallback)
{
    const int hFile = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
        return fallback;
    std::string text(kMaxCaptureCommandLineBytes, '\0');
    const ssize_t count = ::read(hFile, text.data(), text.size());
    ::close(hFile);
    if (count <= 0)
        return fallback;
    text.resize(static_cast<size_t>(count));
    // The kernel ends each argument with a NUL, so the last ones go first; otherwise the text
    // would end in blanks.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (char& c : text) {
        if (c == '\0')
            c = ' ';
    }
    // Searches backwards from the first blank, so only the program's own path is cut:
    // "/opt/bin/kestrune-cli send /tmp/a" becomes "kestrune-cli send /tmp/a". Without a blank,
    // find gives npos and the whole text is searched.
    const size_t slash = text.find_last_of('/', text.find(' '));
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace

CommandRun WithCapture(CCliCommand& command, CommandRun run)
{
    // Shared because parsing fills it and the runner reads it after this function has returned.
    auto arguments = std::make_shared<CaptureArguments>();
    CLI::App& app = command.App();
    AddTextOption(app, "--capture", arguments->strFile,
                  "Record this command's connections in a pcapng file (Wireshark)")
        ->type_name("FILE")
        ->group(kCaptureGroup);
    AddTextOption(app, "--capture-limit", arguments->strLimit,
                  "Stop capturing when the file reaches SIZE (bytes, or K, M, G; default 1G)")
        ->type_name("SIZE")
        ->group(kCaptureGroup)
        ->check(CLI::Validator(
            [](const std::string& text) {
                // Only checks the text: an empty result means accepted to CLI11, and the size is
                // parsed again when the runner starts.
                uint64_t bytes = 0;
                if (ParseByteSize(text, bytes))
                    return std::string();
                return "--capture-limit takes a size in bytes or with K, M or G (100M), not '" +
                       text + "'";
            },
            std::string()));
    // Held as a plain pointer, so the command must outlive the returned runner.
    const CCliCommand* pCommand = &command;
    return [arguments, pCommand, run = std::move(run)]() {
        if (arguments->strFile.empty()) {
            if (!arguments->strLimit.empty())
                return UsageError(pCommand->ErrorPrefix() + "--capture-limit needs --capture");
            return run();
        }
        CaptureSettings settings;
        settings.strPath = arguments->strFile;
        settings.strCommand = OwnCommandLine("kestrune-cli " + pCommand->Name());
        if (!arguments->strLimit.empty())
            ParseByteSize(arguments->strLimit, settings.nLimitBytes);
        auto pLog = std::make_shared<CConsoleLog>();
        CCaptureSession session;
        std::string error;
        // The line names the file as typed (UTF-8); the console prints CP949 as UTF-8.
        if (!session.Start(settings, [pLog](const std::string& line) { pLog->AddLine(Utf8ToAnsi(line)); },
                           error))
            return UsageError(pCommand->ErrorPrefix() + "--capture: cannot create '" +
                              arguments->strFile + "': " + error);
        const int exitCode = run();
        // Must come before the unlink, so that nothing held is still to be written when the name
        // is removed.
        session.Stop();
        if (exitCode == 2)
            ::unlink(arguments->strFile.c_str());
        return exitCode;
    };
}
